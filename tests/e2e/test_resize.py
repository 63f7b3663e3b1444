"""A resized window lays its spread out as one opened at that size."""

import signal

from harness import PlannerTestCase, make_calendar, write_event


class Resize(PlannerTestCase):

    def setUp(self):
        super().setUp()
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        write_event(work, "planning", "Quarterly planning: roadmap review with the product and design teams",
                    "20261217T140000", "20261217T150000")
        write_event(work, "standup", "Team standup", "20261214T090000", "20261214T091500",
                    extra="RRULE:FREQ=DAILY;COUNT=7\r\n")

    def test_entries_follow_a_resize_at_once(self):
        for w, h in ((700, 600), (1300, 900)):
            with self.subTest(size=f"{w}x{h}"):
                self.start_app()
                self.xdo("windowmove", "--sync", self.window, 0, 0)  # all of it on the screen
                self.xdo("windowsize", "--sync", self.window, w, h)
                self.settle()
                resized = self.screenshot(f"resized-{w}")
                self.assertEqual(resized.size, (w, h))
                self.app.send_signal(signal.SIGTERM)
                self.app.wait(10)

                self.start_app("--size", f"{w}x{h}")
                fresh = self.screenshot(f"fresh-{w}")
                self.app.send_signal(signal.SIGTERM)
                self.app.wait(10)
                self.assertFalse(self.differs(resized, fresh, threshold=0.003),
                                 "the resized spread differs from one opened at that size")
