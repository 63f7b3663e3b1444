"""The idle planner: no CPU, outside changes seen at once, URLs from a second start answered at once."""

import subprocess
import time

from harness import SLOWER, PlannerTestCase, hue_pixels, make_calendar, write_event



class IdlePlanner(PlannerTestCase):

    def setUp(self):
        super().setUp()
        self.work = make_calendar(self.store, "work", "Work", "#2E7D32")
        self.start_app()

    def test_idle_window_uses_no_cpu(self):
        time.sleep(2)  # let start-up work (index writing, first frames) finish
        before = self.cpu_ticks(self.app)
        time.sleep(10)
        used = self.cpu_ticks(self.app) - before
        self.assertEqual(used, 0, f"the idle planner used {used} ticks of CPU in 10 s")

    def test_a_file_written_by_another_program_shows_within_a_second(self):
        self.assertEqual(hue_pixels(self.screenshot("before"), "green"), 0)
        time.sleep(0.5)
        start = time.time()
        write_event(self.work, "khal-made", "Made elsewhere", "20261216T150000", "20261216T160000")
        seen = None
        while seen is None and time.time() - start < 5:
            grabbed = time.time()  # the screen as it was when this grab began
            if hue_pixels(self.screenshot(), "green") > 0:
                seen = grabbed - start
        self.assertIsNotNone(seen, "the new event never showed")
        self.assertLess(seen, 1.0 * SLOWER)
        self.screenshot("after")

    def test_today_url_from_a_second_start_returns_at_once_and_turns_to_today(self):
        write_event(self.work, "today", "Today's event", "20261216T150000", "20261216T160000")
        self.wait_for("this week's event", lambda: hue_pixels(self.screenshot(), "green") > 0)
        self.key("ctrl+Right")
        self.assertEqual(hue_pixels(self.screenshot("away"), "green"), 0)
        time.sleep(1.0)  # idle
        start = time.time()
        r = subprocess.run([self.app.args[0], "QuillmarkToday://"], env=self.env, capture_output=True, text=True,
                           timeout=30)
        took = time.time() - start
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertLess(took, 1.0 * SLOWER)
        self.wait_for("today's week again", lambda: hue_pixels(self.screenshot(), "green") > 0)
        self.assertEqual(self.top_window(), self.window)
