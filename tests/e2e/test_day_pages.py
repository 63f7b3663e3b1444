"""Day pages from a day's heading, and back to a whole spread."""

from harness import PlannerTestCase, ics_files, make_calendar, read, write_event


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

    def test_the_day_pages_add_button_creates_an_event_on_the_first_shown_day(self):
        w, h = self.geometry()[2:]
        self.click(w * 0.56, h * 0.128)  # "17 Thursday"
        day = self.screenshot("day")
        # The bar's Add (+) is its right-most white mark.
        px = day.load()
        x = next(x for x in range(w - 1, w // 2, -1) if any(sum(px[x, y]) > 600 for y in range(10, 34)))
        self.click(x - 8, 22)
        self.screenshot("editor")
        self.type("Added on the day page")
        self.key("ctrl+Return")
        made = self.wait_for("a new .ics", lambda: [f for f in ics_files(self.store) if "SUMMARY:Added on the day page" in read(f)])
        self.assertIn("DTSTART", read(made[0]))
        self.assertIn("20261217T", read(made[0]))

    def test_the_spreads_letter_keys_work_on_the_day_pages(self):
        w, h = self.geometry()[2:]
        self.click(w * 0.56, h * 0.128)  # "17 Thursday"
        day = self.screenshot("day-before-keys")
        self.key("m")
        month = self.screenshot("day-month")
        self.assertTrue(self.differs(day, month), "M did nothing on the day pages")
        self.key("Escape")
        self.assertFalse(self.differs(day, self.screenshot("day-after-month"), threshold=0.002),
                         "Escape did not close the month pages")
        self.key("f")
        search = self.screenshot("day-search")
        self.assertTrue(self.differs(day, search), "F did nothing on the day pages")
        self.key("Escape")
        # The wheel turns the day pages, down forward and up back.
        self.scroll(w * 0.3, h * 0.5, 5)
        turned = self.screenshot("day-wheel")
        self.assertTrue(self.differs(day, turned, threshold=0.002), "the wheel did not turn the day pages")
        self.scroll(w * 0.3, h * 0.5, 4)
        self.assertFalse(self.differs(day, self.screenshot("day-wheel-back"), threshold=0.002),
                         "the wheel up did not turn back")
