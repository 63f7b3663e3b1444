"""A full day: the week box says what does not fit, and the day pages keep their layout through store changes."""

from harness import PlannerTestCase, make_calendar, write_event


class FullDay(PlannerTestCase):

    def setUp(self):
        super().setUp()
        self.work = make_calendar(self.store, "work", "Work", "#2E7D32")
        # 25 events on Thursday 17 December 2026, a quarter of an hour each from 07:00.
        for i in range(25):
            h, m = divmod(7 * 60 + 15 * i, 60)
            write_event(self.work, f"e{i:02d}", f"Item {i + 1}", f"20261217T{h:02d}{m:02d}00",
                        f"20261217T{h:02d}{m + 10:02d}00")
        self.start_app()

    @staticmethod
    def thursday_box(w, h):
        """Thursday's box: the right page's first."""
        return (int(w * 0.53), int(h * 0.13), int(w * 0.97), int(h * 0.40))

    def test_the_day_pages_lay_out_the_same_after_a_store_change(self):
        w, h = self.geometry()[2:]
        self.click(w * 0.56, h * 0.128)  # "17 Thursday"
        before = self.screenshot("full-day-pages")
        # Another program writes a file into the store while the day pages are open.
        write_event(self.work, "other", "Written elsewhere", "20261218T120000", "20261218T130000")
        self.wait_for("the new event", lambda: self.differs(before, self.screenshot(), threshold=0.0005))
        self.settle()
        after = self.screenshot("full-day-pages-after-change")
        # Thursday's page (the left one) is untouched by a change on Friday.
        left = (0, 60, w // 2 - 20, h - 60)
        self.assertFalse(self.differs(before, after, box=left, threshold=0.002),
                         "the day page's layout changed after a store change")

    def test_a_full_box_says_how_many_more_and_opens_the_day(self):
        shot = self.screenshot("full-week-box")
        w, h = self.geometry()[2:]
        # Thursday is the right page's first box: its last line is the count, in the entries' ink (dark).
        box = self.thursday_box(w, h)
        px = shot.load()
        dark_rows = [y for y in range(box[1], box[3]) if any(sum(px[x, y][:3]) < 200 for x in range(box[0], box[2], 2))]
        self.assertTrue(dark_rows, "no text in Thursday's box")
        last_line = dark_rows[-1]
        # Click the last line of text: the count opens the day pages on Thursday.
        self.click(w * 0.60, last_line - 4)
        day = self.screenshot("full-day-from-more")
        # The day pages come with their black bar and Back button (an entry would open a popover instead).
        r, g, b = day.getpixel((6, 6))[:3]
        self.assertLess(r + g + b, 60, "the count did not open the day pages")
        self.key("Escape")
        self.assertFalse(self.differs(shot, self.screenshot("full-week-box-again"), threshold=0.002))


class FullDayOnPhone(FullDay):
    idiom = "phone"

    @staticmethod
    def thursday_box(w, h):
        return (int(w * 0.53), int(h * 0.09), int(w * 0.97), int(h * 0.36))

    def screenshot(self, name=None):
        return super().screenshot(name and "phone-" + name)

    def test_the_day_pages_lay_out_the_same_after_a_store_change(self):
        self.skipTest("the phone's day page shows one day: covered on the tablet")
