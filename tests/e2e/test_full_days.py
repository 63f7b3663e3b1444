"""A full day: the week box says what does not fit, and the day pages keep their layout through store changes."""

import os
import time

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
