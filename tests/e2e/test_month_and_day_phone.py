"""Month pages to a day's week, and the day pages on a phone."""

from harness import PlannerTestCase, find_hue, hue_pixels, make_calendar, write_event



class MonthPages(PlannerTestCase):

    def setUp(self):
        super().setUp()
        later = make_calendar(self.store, "later", "Later", "#1565C0")
        write_event(later, "feb", "February thing", "20270217T100000", "20270217T110000")
        self.start_app()

    def test_month_pages_lead_to_a_days_week(self):
        spread = self.screenshot("spread")
        self.assertEqual(hue_pixels(spread, "blue"), 0)
        self.key("m")
        month = self.screenshot("month")
        self.assertTrue(self.differs(spread, month), "M did not open the month pages")
        # Two months on: February 2027. The month pages turn with the arrow keys too.
        self.key("Down")
        self.key("Down")
        feb = self.screenshot("february")
        self.assertTrue(self.differs(month, feb), "the month pages did not turn")
        day = find_hue(feb, "blue")
        self.assertIsNotNone(day, "no dot for the February event on the month page")
        self.click(*day)
        self.wait_for("February's week", lambda: hue_pixels(self.screenshot("week"), "blue") > 0)


class DayPagesPhone(PlannerTestCase):
    idiom = "phone"

    def setUp(self):
        super().setUp()
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        write_event(work, "lunch", "Lunch", "20261216T123000", "20261216T133000")
        self.start_app()

    def test_phone_day_page_and_back(self):
        spread = self.screenshot("spread")
        w, h = self.geometry()[2:]
        # Wednesday is the third box of the left page; its heading opens the day page.
        self.click(w * 0.19, h * 0.694)
        day = self.screenshot("day")
        self.assertTrue(self.differs(spread, day), "the heading did not open the day page")
        self.assertGreater(hue_pixels(day, "green"), 0)
        self.assertBackClearOfTheBar(day)
        self.key("Escape")
        back = self.screenshot("back")
        self.assertFalse(self.differs(spread, back, threshold=0.003))

    def assertBackClearOfTheBar(self, img):
        """The bar's Back (white text on black) ends before the first icon starts."""
        px = img.load()
        w = img.size[0]
        cols = [x for x in range(w) if any(sum(px[x, y]) > 600 for y in range(8, 36))]
        self.assertTrue(cols, "no bar")
        runs, start = [], cols[0]
        for a, b in zip(cols, cols[1:] + [None]):
            if b is None or b - a > 6:
                runs.append((start, a))
                start = b
        # Back is the first run, the gear the next: a Back run wider than a chevron and a short
        # word means they have run together.
        self.assertGreaterEqual(len(runs), 2)
        self.assertLess(runs[0][1] - runs[0][0], 60, f"Back runs into the next button: {runs[:3]}")
        self.assertGreater(runs[1][0] - runs[0][1], 6, f"Back runs into the next button: {runs[:3]}")
