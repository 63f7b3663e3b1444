"""Turning pages by drag, keys and wheel: one week, four (Ctrl) and a year (Shift) alike."""

import time

from harness import PlannerTestCase, hue_of, make_calendar, write_event

# One calendar a week to find: the colour of the markers on the spread says which week shows.
WEEKS = {
    0: ("now", "#2E7D32", "20261216"),     # this week (green)
    1: ("next", "#C62828", "20261223"),    # red
    4: ("month", "#1565C0", "20270113"),   # blue
    52: ("year", "#EF6C00", "20271215"),   # orange
}



class PageTurns(PlannerTestCase):

    def setUp(self):
        super().setUp()
        for offset, (name, color, day) in WEEKS.items():
            folder = make_calendar(self.store, name, name.title(), color)
            write_event(folder, f"{name}-event", f"Week {offset}", day + "T120000", day + "T130000")
        self.start_app()

    def shown(self):
        counts = {}
        for n, c in self.region_colors(self.screenshot(), (0, 0) + self.geometry()[2:]):
            h = hue_of(c)
            if h:
                counts[h] = counts.get(h, 0) + n
        return {h for h, n in counts.items() if n >= 8}

    def expect(self, hue, how):
        self.wait_for(f"the {hue} week after {how}", lambda: hue in self.shown(), timeout=6)

    def test_keys_turn_one_four_and_fifty_two_weeks(self):
        self.expect("green", "start")
        self.key("Right")
        self.expect("red", "Right")
        self.key("Left")
        self.expect("green", "Left")
        self.key("ctrl+Right")
        self.expect("blue", "Ctrl+Right")
        self.key("ctrl+Left")
        self.key("shift+Right")
        self.expect("orange", "Shift+Right")
        self.key("t")
        self.expect("green", "T")

    def test_one_wheel_notch_turns_one_week(self):
        w, h = self.geometry()[2:]
        self.scroll(w / 2, h / 2, 7)  # one notch to the right
        self.expect("red", "one notch")
        self.scroll(w / 2, h / 2, 6)
        self.expect("green", "one notch back")

    def test_the_vertical_wheel_turns_a_week_per_notch(self):
        w, h = self.geometry()[2:]
        self.scroll(w / 2, h / 2, 5)  # down: forward
        self.expect("red", "a notch down")
        self.scroll(w / 2, h / 2, 4)  # up: back
        self.expect("green", "a notch up")

    def test_presses_during_a_turn_each_turn_a_week(self):
        self.expect("green", "start")
        # Four presses, each before the turn before it has ended: four weeks on.
        for _ in range(4):
            self.xdo("key", "--clearmodifiers", "Right")
            time.sleep(0.12)
        self.settle()
        self.expect("blue", "four quick presses")

    def test_drags_turn_with_the_same_modifiers(self):
        w, h = self.geometry()[2:]
        self.drag(w * 0.95, h * 0.5, w * 0.3, h * 0.5)
        self.expect("red", "a drag")
        self.drag(w * 0.05, h * 0.5, w * 0.7, h * 0.5)
        self.expect("green", "a drag back")
        self.drag(w * 0.95, h * 0.5, w * 0.3, h * 0.5, modifier="ctrl")
        self.expect("blue", "Ctrl+drag")
        self.screenshot("four-weeks")
