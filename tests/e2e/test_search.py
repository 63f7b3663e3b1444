"""Searching titles: F opens the search, typing finds, a result opens its event, Escape closes."""

from harness import PlannerTestCase, make_calendar, write_event


def red_pixels(img):
    # The Family calendar's red dots and markers.
    return sum(n for n, c in PlannerTestCase.region_colors(img, (0, 0) + img.size)
               if c[0] > c[1] + 90 and c[0] > c[2] + 90)


class Search(PlannerTestCase):

    def setUp(self):
        super().setUp()
        family = make_calendar(self.store, "family", "Family", "#C62828")
        # Far from this week: only the search can show it.
        write_event(family, "oma", "Dinner at Oma's", "20270310T180000", "20270310T200000")
        self.start_app()

    def test_f_opens_the_search_and_the_typed_title_finds_the_event(self):
        spread = self.screenshot("spread")
        self.assertEqual(red_pixels(spread), 0)
        self.key("f")
        opened = self.screenshot("opened")
        self.assertTrue(self.differs(spread, opened), "F did not open the search")
        # The F itself must not land in the field: "Oma" alone finds the dinner.
        self.type("Oma")
        found = self.wait_for("a result", lambda: red_pixels(self.screenshot("results")) > 0)
        self.assertTrue(found)
        # The first result opens the event.
        results = self.screenshot("results")
        x, y = self.first_red_dot(results)
        self.click(x + 80, y)
        viewer = self.screenshot("viewer")
        self.assertTrue(self.differs(results, viewer), "the result did not open")
        self.assertGreater(red_pixels(viewer), 0, "the search closed instead of showing the event")
        # Escape closes the viewer, then the search.
        self.key("Escape")
        self.key("Escape")
        closed = self.screenshot("closed")
        self.assertFalse(self.differs(spread, closed, threshold=0.003), "Escape did not close the search")

    def first_red_dot(self, img):
        px = img.load()
        w, h = img.size
        for y in range(h):
            for x in range(w):
                c = px[x, y]
                if c[0] > c[1] + 90 and c[0] > c[2] + 90:
                    return x, y + 3
        self.fail("no result row")
