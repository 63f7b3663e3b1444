"""Searching titles: F opens the search, typing finds, a result opens its event, Escape closes."""

from harness import PlannerTestCase, find_hue, hue_pixels, hue_of, make_calendar, write_event


def red_rows(img):
    """The result rows: runs of lines holding the red circle of a result."""
    w, h = img.size
    px = img.load()
    lines = [y for y in range(h) if any(hue_of(px[x, y]) == "red" for x in range(0, w, 2))]
    runs = []
    for y in lines:
        if runs and y - runs[-1][1] <= 2:
            runs[-1][1] = y
        else:
            runs.append([y, y])
    return runs



class Search(PlannerTestCase):

    def setUp(self):
        super().setUp()
        family = make_calendar(self.store, "family", "Family", "#C62828")
        # Far from this week: only the search can show it.
        write_event(family, "oma", "Dinner at Oma's", "20270310T180000", "20270310T200000")
        # Three weeks: it overlaps several of the search's seven-day windows.
        write_event(family, "utrecht", "Conference in Utrecht", "20270419", "20270510")
        self.start_app()

    def test_f_opens_the_search_and_the_typed_title_finds_the_event(self):
        spread = self.screenshot("spread")
        self.assertEqual(hue_pixels(spread, "red"), 0)
        self.key("f")
        opened = self.screenshot("opened")
        self.assertTrue(self.differs(spread, opened), "F did not open the search")
        # The F itself must not land in the field: "Oma" alone finds the dinner.
        self.type("Oma")
        found = self.wait_for("a result", lambda: hue_pixels(self.screenshot("results"), "red") > 0)
        self.assertTrue(found)
        # The first result opens the event.
        results = self.screenshot("results")
        dot = find_hue(results, "red")
        self.assertIsNotNone(dot, "no result row")
        self.click(dot[0] + 80, dot[1] + 3)
        viewer = self.screenshot("viewer")
        self.assertTrue(self.differs(results, viewer), "the result did not open")
        self.assertGreater(hue_pixels(viewer, "red"), 0, "the search closed instead of showing the event")
        # Escape closes the viewer, then the search.
        self.key("Escape")
        self.key("Escape")
        closed = self.screenshot("closed")
        self.assertFalse(self.differs(spread, closed, threshold=0.003), "Escape did not close the search")

    def test_an_event_of_several_weeks_is_found_once(self):
        self.key("f")
        self.type("Utrecht")
        self.assertTrue(self.wait_for("a result", lambda: hue_pixels(self.screenshot(), "red") > 0))
        self.settle()
        results = self.screenshot("utrecht-results")
        self.assertEqual(len(red_rows(results)), 1, "the conference is listed more than once")

class DarkSearch(PlannerTestCase):
    """In dark appearance the typed text is light on a dark field."""

    def test_typed_text_is_readable_in_dark(self):
        self.start_app("--appearance", "dark")
        self.key("f")
        empty = self.screenshot("dark-empty")
        self.type("Oma")
        typed = self.screenshot("dark-field")
        # The field is where typing changed the picture (the letters, the placeholder gone).
        w, h = typed.size
        a, b = empty.load(), typed.load()
        changed = [(x, y) for y in range(0, h // 3) for x in range(w)
                   if sum(abs(a[x, y][i] - b[x, y][i]) for i in range(3)) > 60]
        self.assertTrue(changed, "typing changed nothing")
        x0, x1 = min(x for x, _ in changed), max(x for x, _ in changed)
        y0, y1 = min(y for _, y in changed), max(y for _, y in changed)
        self.assertLess(y1 - y0, 60, "more than the field changed")
        luma = lambda p: 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2]
        values = sorted(luma(b[x, y]) for y in range(y0, y1 + 1) for x in range(x0, x1 + 1))
        background, ink = values[len(values) // 2], values[-1]
        self.assertLess(background, 90, "the field is light in dark appearance")
        self.assertGreater(ink, background + 120, "the typed text does not stand out from the field")
