"""The Today widget in its own window: Show More and Show Less, rows added while it is open, light and dark,
and the planner it opens with the widget's store."""

import os
import signal
import subprocess
import time

from harness import WIDGET_HOST, PlannerTestCase, hue_of, make_calendar, write_event


class WidgetTestCase(PlannerTestCase):

    def setUp(self):
        super().setUp()
        if not WIDGET_HOST:
            self.fail("QM_WIDGET_HOST is not set")
        self.calendar = make_calendar(self.store, "work", "Work", "#2E7D32")
        self.opened = []  # planners the widget started, ended by their id
        self.addCleanup(self.end_opened)

    def end_opened(self):
        for pid in self.opened:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass

    def add_events(self, count, first=0):
        for i in range(first, first + count):
            hour, minute = 7 + i // 4, (i % 4) * 15
            write_event(self.calendar, f"e{i}", f"Event {i}", f"20261216T{hour:02d}{minute:02d}00",
                        f"20261216T{hour:02d}{minute + 10:02d}00")

    def start_widget(self, *args):
        cmd = [WIDGET_HOST, "--store", self.store, "--now", self.now, "--calendar-access", "granted", *args]
        log = open(os.path.join(self.tmp, f"widget-{len(self.procs)}.log"), "w")
        self.addCleanup(log.close)
        proc = subprocess.Popen(cmd, env=self.env, stdout=log, stderr=subprocess.STDOUT)
        self.procs.append(proc)
        self.app, self.app_log = proc, log.name
        self.window = self.find_window(proc.pid)
        self.settle()
        return proc

    def rows(self, img):
        """The rows' dots (green, at the left of the rows) as (top, bottom) runs of pixel rows."""
        px = img.load()
        w, h = img.size
        runs, start = [], None
        for y in range(h):
            green = any(hue_of(px[x, y]) == "green" for x in range(10, 34))
            if green and start is None:
                start = y
            if not green and start is not None:
                runs.append((start, y))
                start = None
        if start is not None:
            runs.append((start, h))
        return runs

    def toggle(self, label):
        """Clicks Show More / Show Less at the right of the header."""
        _, _, w, _ = self.geometry()
        self.click(w - 40, 16)
        return self.screenshot(label)

    def assert_rows_whole(self, img, expected, what):
        rows = self.rows(img)
        self.assertEqual(len(rows), expected, f"{what}: {len(rows)} rows seen, {expected} expected")
        if rows:
            # The last dot is a whole one, well above the window's bottom edge.
            top, bottom = rows[-1]
            self.assertGreaterEqual(bottom - top, 6, f"{what}: the last row is cut")
            self.assertLess(bottom, img.size[1] - 4, f"{what}: the last row touches the bottom")


class ShowMoreShowLess(WidgetTestCase):

    def check_modes(self, events, compact_rows):
        self.add_events(events)
        self.start_widget()
        compact = self.screenshot(f"{events}-compact")
        self.assert_rows_whole(compact, compact_rows, "compact")
        height = compact.size[1]
        for turn in range(3):
            more = self.toggle(f"{events}-more-{turn}")
            self.assertGreaterEqual(more.size[1], height, "Show More made the widget smaller")
            self.assert_rows_whole(more, events, f"Show More #{turn + 1}")
            less = self.toggle(f"{events}-less-{turn}")
            self.assertEqual(less.size[1], height)
            self.assert_rows_whole(less, compact_rows, f"Show Less #{turn + 1}")
        # Still answering: the first click after all that expands it again.
        self.assert_rows_whole(self.toggle(f"{events}-more-again"), events, "Show More at the end")

    def test_two_events(self):
        self.check_modes(2, 2)

    def test_twelve_events(self):
        self.check_modes(12, 3)

    def test_rows_added_while_expanded_grow_the_window(self):
        self.add_events(4)
        self.start_widget()
        more = self.toggle("expanded")
        self.assert_rows_whole(more, 4, "expanded")
        self.add_events(3, first=4)  # written by another program while the widget is open
        grown = self.wait_for("the widget to grow", lambda: self.geometry()[3] > more.size[1] and self.geometry()[3])
        self.settle()
        img = self.screenshot("grown")
        self.assertEqual(img.size[1], grown)
        self.assert_rows_whole(img, 7, "after rows were added")


class Appearance(WidgetTestCase):

    def test_dark_sheet_with_light_text(self):
        self.add_events(2)
        for look in ("light", "dark"):
            proc = self.start_widget("--appearance", look)
            img = self.screenshot(look)
            pixels = list(img.getdata())
            luma = [0.3 * r + 0.59 * g + 0.11 * b for r, g, b in pixels]
            sheet = sorted(luma)[len(luma) // 2]  # most of the window is sheet
            # The date's letters: the pixels farthest from the sheet in the date's line.
            w = img.size[0]
            date = [luma[y * w + x] for y in range(44, 64) for x in range(16, 150)]
            ink = min(date) if look == "light" else max(date)
            if look == "light":
                self.assertGreater(sheet, 200)
                self.assertLess(ink, 80)
            else:
                self.assertLess(sheet, 60, "the sheet is not dark")
                self.assertGreater(ink, 200, "the date is not light on the dark sheet")
            proc.send_signal(signal.SIGTERM)
            proc.wait(10)


class OpensThePlanner(WidgetTestCase):

    def planner_windows(self):
        out = self.xdo("search", "--onlyvisible", "--name", "^Quillmark$", check=False)
        return out.split()

    def test_the_planner_opened_from_the_widget_shows_the_widgets_store(self):
        self.add_events(2)
        self.start_widget("--idiom", "phone")
        widget_window = self.window
        self.click(60, 54, settle=False)  # the date: the planner at today
        found = self.wait_for("the planner's window", self.planner_windows, timeout=20)
        pid = int(self.xdo("getwindowpid", found[-1]))
        self.opened.append(pid)
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            args = f.read().split(b"\0")[:-1]
        args = [a.decode() for a in args]
        self.assertEqual(args[-1], "QuillmarkToday://")
        self.assertIn("--store", args)
        self.assertEqual(args[args.index("--store") + 1], self.store)
        self.assertIn("--now", args)
        self.assertTrue(args[args.index("--now") + 1].startswith("2026-12-16T10:"), args)
        self.assertEqual(args[args.index("--idiom") + 1], "phone")
        self.window = found[-1]
        self.settle()
        planner = self.screenshot("planner")
        # A phone's page, with the store's two events in their calendar's green.
        self.assertLess(planner.size[0], planner.size[1])
        self.assertGreater(sum(1 for p in planner.getdata() if hue_of(p) == "green"), 20,
                           "the planner does not show the widget's events")
        self.window = widget_window

    def test_demo_is_the_planners_demo_store(self):
        cmd = [WIDGET_HOST, "--demo", "--now", self.now, "--calendar-access", "granted", "--print"]
        r = subprocess.run(cmd, env=self.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(lines[0], "16 December")
        # The demo's Wednesday, as the planner's --demo writes it.
        self.assertIn("\u25CF 12:30 Lunch with Anna", lines)
        demo = os.path.join(self.env["XDG_DATA_HOME"], "quillmark", "demo")
        self.assertTrue(os.path.isdir(demo))
        self.assertFalse(os.path.exists(os.path.join(self.config_dir, "privacy.json")),
                         "the demo touched the user's own settings")
