"""Choosing the calendars shown: a hidden calendar's events leave the spread, and the choice is kept."""

import glob
import json
import os

from harness import PlannerTestCase, find_hue, hue_pixels, make_calendar, read, write_event



class CalendarChooser(PlannerTestCase):

    def setUp(self):
        super().setUp()
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        family = make_calendar(self.store, "family", "Family", "#C62828")
        write_event(work, "standup", "Team standup", "20261216T090000", "20261216T091500")
        write_event(family, "dinner", "Family dinner", "20261216T180000", "20261216T200000")
        self.start_app()

    def group_file(self):
        files = glob.glob(os.path.join(self.config_dir, "group", "*.json"))
        return json.loads(read(files[0])) if files else {}

    def test_hiding_a_calendar_takes_its_events_off_and_is_kept(self):
        spread = self.screenshot("spread")
        self.assertGreater(hue_pixels(spread, "red"), 0)
        self.assertGreater(hue_pixels(spread, "green"), 0)
        w = self.geometry()[2]
        self.key("space")
        bar = self.screenshot("bar")
        # The calendars button: the third white icon right of the middle (gear, help, calendars).
        px = bar.load()
        icons, inside = [], False
        for x in range(w // 2, w):
            white = any(sum(px[x, y]) > 600 for y in range(10, 34))
            if white and not inside:
                icons.append(x)
            inside = white
        self.click(icons[2] + 10, 22)
        chooser = self.screenshot("chooser")
        # The Family row: the chooser lists calendars by title, Family before Work.
        dot = find_hue(chooser, "red", (w // 3, 50) + chooser.size)
        self.assertIsNotNone(dot, "no Family row in the chooser")
        self.click(dot[0] + 120, dot[1] + 3)
        self.screenshot("unticked")
        self.key("ctrl+Return")  # Done
        self.key("Escape")
        after = self.wait_for("the family dinner gone", lambda: (lambda s: s if hue_pixels(s, "red") == 0 else None)(self.screenshot("after")))
        self.assertGreater(hue_pixels(after, "green"), 0, "the other calendar went too")
        # The file also remembers which calendars existed when the choice was made.
        selection = json.dumps(self.group_file().get("selected_calendars"))
        self.assertIn("work", selection.lower())
        self.assertNotIn("family", selection.lower())
