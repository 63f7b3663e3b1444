"""Choosing the calendars shown: a hidden calendar's events leave the spread, and the choice is kept."""

import glob
import json
import os

from harness import PlannerTestCase, make_calendar, read, write_event


def hue_pixels(img, hue):
    def match(c):
        if hue == "green":
            return c[1] > c[0] + 50 and c[1] > c[2] + 50
        return c[0] > c[1] + 90 and c[0] > c[2] + 90  # red
    return sum(n for n, c in PlannerTestCase.region_colors(img, (0, 0) + img.size) if match(c))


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
        y = self.row_with_red_dot(chooser)
        self.click(self.red_x + 120, y)
        self.screenshot("unticked")
        self.key("ctrl+Return")  # Done
        self.key("Escape")
        after = self.wait_for("the family dinner gone", lambda: (lambda s: s if hue_pixels(s, "red") == 0 else None)(self.screenshot("after")))
        self.assertGreater(hue_pixels(after, "green"), 0, "the other calendar went too")
        selection = json.dumps(self.group_file())
        self.assertIn("work", selection.lower())
        self.assertNotIn("family", selection.lower())

    def row_with_red_dot(self, img):
        px = img.load()
        w, h = img.size
        for y in range(50, h):
            for x in range(w // 3, w):
                c = px[x, y]
                if c[0] > c[1] + 90 and c[0] > c[2] + 90:
                    self.red_x = x
                    return y + 3
        self.fail("no Family row in the chooser")
