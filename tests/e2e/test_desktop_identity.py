"""The planner's window as the desktop sees it: its name and icon, and its size and input on a 2x X11 screen."""

import configparser
import glob
import os
import subprocess

import test_widget
from harness import PlannerTestCase, SLOWER, find_hue, make_calendar, write_event

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def planner_entry():
    """The desktop entry that starts the planner: (its ID from the file name, its keys)."""
    for path in glob.glob(os.path.join(SOURCE, "resources", "desktop", "*.desktop")):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(path, encoding="utf-8")
        if entry["Desktop Entry"].get("Exec", "").startswith("quillmark-app "):
            return os.path.basename(path)[:-len(".desktop")], entry["Desktop Entry"]
    raise AssertionError("no desktop entry starts quillmark-app")


class WindowIdentity(PlannerTestCase):

    def xprop(self, *args):
        return subprocess.run(["xprop", "-id", self.window, *args], env=self.env, capture_output=True, text=True,
                              timeout=30).stdout

    def test_the_window_carries_the_desktop_entrys_name_and_an_icon(self):
        self.start_app()
        app_id, entry = planner_entry()
        self.assertEqual(entry.get("StartupWMClass"), app_id)
        self.assertEqual(entry.get("Icon"), app_id)
        wm_class = self.xprop("WM_CLASS")
        self.assertIn(f'"{app_id}", "{app_id}"', wm_class, "instance and class name the desktop entry")

        values = self.xprop("-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON").split("=", 1)
        self.assertEqual(len(values), 2, "the window sets no icon")
        numbers = [int(v) for v in values[1].replace("\n", " ").split(",") if v.strip()]
        width, height, pixels = numbers[0], numbers[1], numbers[2:2 + numbers[0] * numbers[1]]
        self.assertGreaterEqual(min(width, height), 48, "an icon too small for a launcher")
        self.assertEqual(len(pixels), width * height)
        opaque = [p for p in pixels if (p >> 24) == 0xFF]
        self.assertGreater(len(opaque), len(pixels) // 4, "the icon is mostly see-through")
        # The diary's brown binding and red ribbon, not a blank square.
        self.assertTrue(any(((p >> 16) & 0xFF) > 150 and ((p >> 8) & 0xFF) < 90 for p in opaque), "no red in the icon")


class HiDpiOnX11(PlannerTestCase):
    # The X resources live on the root window; a server that resets between clients forgets them.
    x_args = ("-noreset",)
    points = (700, 450)

    def setUp(self):
        super().setUp()
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        write_event(work, "standup", "Team standup", "20261216T090000", "20261216T091500")

    def set_resources(self, text):
        r = subprocess.run(["xrdb", "-nocpp", "-merge"], input=text, env=self.env, capture_output=True, text=True,
                           timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)

    def stop_app(self):
        self.app.terminate()
        self.app.wait(10 * SLOWER)

    def open_at(self, label, extra_env=None):
        """Starts the planner; its window's pixel size, where the event's marker is drawn, and the picture."""
        if extra_env:
            self.env.update(extra_env)
        self.start_app("--size", "x".join(map(str, self.points)))
        _, _, w, h = self.geometry()
        shot = self.screenshot(label)
        marker = find_hue(shot, "green")
        self.assertIsNotNone(marker, f"no event drawn at {label}")
        return (w, h), marker, shot

    def white_share(self, img):
        data = img.convert("RGB").getdata()
        return sum(1 for c in data if c == (255, 255, 255)) / len(data)

    def test_xft_dpi_scales_the_window_its_drawing_and_the_mouse(self):
        self.set_resources("Xft.dpi: 96\n")
        size1, marker1, _ = self.open_at("dpi96")
        self.assertEqual(size1, self.points)
        self.stop_app()

        self.set_resources("Xft.dpi: 192\n")
        size2, marker2, before = self.open_at("dpi192")
        self.assertEqual(size2, (self.points[0] * 2, self.points[1] * 2), "window in pixels = points x 2")
        # The same spread, drawn twice as large.
        self.assertLessEqual(abs(marker2[0] - 2 * marker1[0]), 4, (marker1, marker2))
        self.assertLessEqual(abs(marker2[1] - 2 * marker1[1]), 4, (marker1, marker2))

        # A click on the event's title, in the window's pixels, lands on the event: its viewer opens.
        self.assertLess(self.white_share(before), 0.05, "something white covers the spread already")
        self.focus(self.window)
        self.click(marker2[0] + 60, marker2[1])
        self.wait_for("the event viewer", lambda: self.white_share(self.screenshot()) > 0.15)
        self.screenshot("dpi192-viewer")

    def test_gdk_scale_wins_over_xft_dpi(self):
        self.set_resources("Xft.dpi: 96\n")
        size, _, _ = self.open_at("gdk-scale-2", {"GDK_SCALE": "2"})
        self.assertEqual(size, (self.points[0] * 2, self.points[1] * 2))


class WidgetWindowIdentity(test_widget.WidgetTestCase):

    def test_the_widget_window_carries_its_desktop_entrys_name_and_an_icon(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        path = glob.glob(os.path.join(SOURCE, "resources", "desktop", "*.Today.desktop"))[0]
        entry.read(path, encoding="utf-8")
        wm = entry["Desktop Entry"]["StartupWMClass"]
        self.assertEqual(wm, os.path.basename(path)[:-len(".desktop")])
        self.start_widget()
        xprop = lambda *a: subprocess.run(["xprop", "-id", self.window, *a], env=self.env, capture_output=True,
                                          text=True, timeout=30).stdout
        self.assertIn(f'"{wm}", "{wm}"', xprop("WM_CLASS"))
        self.assertIn("=", xprop("-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"), "the widget sets no icon")
