"""Settings from the menu bar: theme, text size and the first day of the week, kept in defaults.json."""

import json

from harness import PlannerTestCase, make_calendar, write_event

# Rows of the settings popover, in points from the window's top (the popover hangs under the gear).
FIRST_DAY, THEME, TEXT_SIZE = 171, 271, 315


class Settings(PlannerTestCase):

    def setUp(self):
        super().setUp()
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        write_event(work, "sunday", "Sunday brunch with a long title that wraps", "20261220T100000", "20261220T120000")
        write_event(work, "sunday2", "Second Sunday entry", "20261220T140000", "20261220T150000")
        self.start_app()

    def open_settings(self):
        w = self.geometry()[2]
        if self.screenshot().getpixel((w // 2, 4)) != (0, 0, 0):
            self.key("space")  # the menu bar
        # Its gear: the first white icon right of the middle of the bar.
        bar = self.screenshot("bar")
        px = bar.load()
        x = next(x for x in range(w // 2, w) if any(sum(px[x, y]) > 600 for y in range(10, 34)))
        self.gear_x = x + 10
        self.click(self.gear_x, 22)
        self.screenshot("settings")

    def choose(self, row, option_y):
        self.click(self.gear_x - 23, row)
        self.screenshot("options")
        self.click(self.gear_x - 23, option_y)
        self.key("Escape")  # back to the settings
        self.key("Escape")  # and out of them

    def test_theme_text_size_and_first_day_are_kept_and_shown(self):
        spread = self.screenshot("spread")
        self.open_settings()
        self.choose(THEME, 411)  # Dark
        dark = self.screenshot("dark")
        self.assertTrue(self.differs(spread, dark), "the theme did not change the pages")
        self.assertEqual(self.defaults().get("pref_theme"), 6)  # Dark, the seventh theme

        self.open_settings()
        self.choose(FIRST_DAY, 191)  # the second choice: Sunday (the list starts with the locale's own)
        sunday_first = self.screenshot("sunday-first")
        # The spread now starts on Sunday the 13th: the first box's heading changed.
        w, h = self.geometry()[2:]
        heading = (0, int(h * 0.09), int(w * 0.3), int(h * 0.17))
        self.assertTrue(dark.crop(heading).tobytes() != sunday_first.crop(heading).tobytes(),
                        "the first day did not change the spread")

    def test_largest_text_keeps_the_sunday_markers_whole(self):
        self.open_settings()
        self.click(self.gear_x - 23, TEXT_SIZE)
        options = self.screenshot("sizes")
        # The last option of the list is the largest.
        y = self.last_row(options)
        self.click(self.gear_x - 23, y)
        self.key("Escape")
        self.key("Escape")
        largest = self.screenshot("largest")
        self.assertIn("pref_fontSize", json.dumps(self.defaults()))
        self.assertWholeMarkers(largest)

    def last_row(self, img):
        # Rows are white on the grouped grey; the last white band in the popover's column.
        px = img.load()
        x = self.gear_x - 23
        last = None
        for y in range(110, img.size[1]):
            if px[x, y] == (255, 255, 255) and px[x, y - 1] != (255, 255, 255):
                last = y
        self.assertIsNotNone(last)
        return last + 20

    def assertWholeMarkers(self, img):
        """Every green marker in the Sunday box (right quarter, lower third) is a whole round dot."""
        w, h = img.size
        px = img.load()
        x0, y0 = int(w * 0.74), int(h * 0.68)
        green = {(x, y) for y in range(y0, h) for x in range(x0, w)
                 if px[x, y][1] > px[x, y][0] + 40 and px[x, y][1] > px[x, y][2] + 40}
        self.assertTrue(green, "no markers in the Sunday box")
        while green:
            todo = [green.pop()]
            xs, ys = [], []
            while todo:
                x, y = todo.pop()
                xs.append(x)
                ys.append(y)
                for n in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                    if n in green:
                        green.remove(n)
                        todo.append(n)
            width, height = max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
            self.assertLessEqual(abs(width - height), 2, f"a marker is cut: {width}x{height} at x={min(xs)}")
