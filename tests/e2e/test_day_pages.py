"""Day pages from a day's heading, and back to a whole spread."""

from harness import PlannerTestCase, make_calendar, write_event


class DayPagesAndBack(PlannerTestCase):
    idiom = "tablet"

    def setUp(self):
        super().setUp()
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        write_event(work, "planning", "Quarterly planning", "20261217T140000", "20261217T150000")
        write_event(work, "market", "Farmers market", "20261219T093000", "20261219T110000")
        write_event(work, "dinner", "Dinner", "20261220T180000", "20261220T200000")
        self.start_app()

    def test_back_from_the_day_pages_restores_the_spread(self):
        spread = self.screenshot("spread")
        w, h = self.geometry()[2:]
        # "17 Thursday": the first heading of the right page.
        self.click(w * 0.56, h * 0.128)
        day = self.screenshot("day")
        self.assertTrue(self.differs(spread, day), "the heading did not open the day pages")
        self.key("Escape")  # back, as the bar's Back button
        back = self.screenshot("back")
        self.assertFalse(self.differs(spread, back, threshold=0.002), "the spread is not whole after Back")
        # And it stays whole through a page turn there and back.
        self.key("Right")
        self.key("Left")
        again = self.screenshot("turned")
        self.assertFalse(self.differs(spread, again, threshold=0.002), "the spread broke after page turns")
