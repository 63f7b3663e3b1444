"""Creating an event: long press on a day, the day page's Add, QuillmarkNew:// and the widget's New event."""

import os
import subprocess
import time

from harness import SLOWER, PlannerTestCase, find_hue, ics_files, make_calendar, read, write_event, WIDGET_HOST


class CreateEventTablet(PlannerTestCase):
    idiom = "tablet"

    def setUp(self):
        super().setUp()
        self.work = make_calendar(self.store, "work", "Work", "#2E7D32")
        write_event(self.work, "standup", "Team standup", "20261214T090000", "20261214T091500")
        self.start_app()

    def new_files(self):
        return [f for f in ics_files(self.store) if not f.endswith("standup.ics")]

    def open_editor_by_long_press(self):
        w, h = self.geometry()[2:]
        # Monday's box, below its entry: the upper left of the left page.
        self.long_press(w * 0.2, h * 0.3)

    def test_long_press_type_and_add_writes_one_event(self):
        self.open_editor_by_long_press()
        self.screenshot("editor")
        self.type("Dentist visit")
        self.key("ctrl+Return")
        files = self.wait_for("a new .ics", self.new_files)
        self.assertEqual(len(files), 1)
        text = read(files[0])
        self.assertIn("SUMMARY:Dentist visit", text)
        self.assertIn("DTSTART", text)
        self.screenshot("added")

    def test_add_button_in_the_bar_saves_and_cancel_writes_nothing(self):
        self.open_editor_by_long_press()
        before = self.screenshot("editor")
        # The bar's buttons are where a user clicks them: find the editor's top edge by its white bar.
        self.type("Clicked")
        bar_y, left_x, right_x = self.editor_bar(before)
        self.click(right_x - 10, bar_y)  # Add
        self.screenshot("after-add")
        files = self.wait_for("a new .ics", self.new_files)
        self.assertIn("SUMMARY:Clicked", read(files[0]))
        os.remove(files[0])
        self.settle()

        self.open_editor_by_long_press()
        self.type("Thrown away")
        self.click(left_x + 10, bar_y)  # Cancel, with changes: asked first
        self.click(*self.discard_button(self.screenshot("asked")))
        self.key("Escape")  # nothing left open: Escape only toggles the menu
        time.sleep(0.5)
        self.assertEqual(self.new_files(), [])

    def test_escape_cancels_the_editor(self):
        self.open_editor_by_long_press()
        shown = self.screenshot("editor")
        self.type("Never saved")
        self.key("Escape")
        self.click(*self.discard_button(self.screenshot("asked")))
        closed = self.screenshot("closed")
        self.assertTrue(self.differs(shown, closed), "Escape left the editor open")
        time.sleep(0.5)
        self.assertEqual(self.new_files(), [])

    def editor_bar(self, img):
        """The editor's bar: the row of its blue Cancel and Add, and their outer ends."""
        w, h = img.size
        px = img.load()
        blue = [(x, y) for y in range(0, h // 3) for x in range(0, w)
                if px[x, y][2] > 200 and px[x, y][0] < 60 and px[x, y][1] < 150]
        self.assertTrue(blue, "no blue bar buttons on screen")
        top = min(y for _, y in blue)
        row = [(x, y) for x, y in blue if y < top + 16]
        return top + 6, min(x for x, _ in row), max(x for x, _ in row)


class CreateEventPhone(PlannerTestCase):
    idiom = "phone"

    def setUp(self):
        super().setUp()
        make_calendar(self.store, "home", "Home", "#C62828")
        self.start_app()

    def test_full_screen_editor_has_a_way_out_and_adds(self):
        w, h = self.geometry()[2:]
        self.long_press(w * 0.5, h * 0.35)
        self.screenshot("editor")
        self.type("Phone event")
        self.key("ctrl+Return")
        files = self.wait_for("a new .ics", lambda: ics_files(self.store))
        self.assertIn("SUMMARY:Phone event", read(files[0]))

        self.long_press(w * 0.5, h * 0.35)
        self.type("Cancelled")
        self.key("Escape")
        self.click(*self.discard_button(self.screenshot("asked")))
        time.sleep(0.5)
        self.assertEqual(len(ics_files(self.store)), 1)
        self.screenshot("after")


class CreateEventFromOutside(PlannerTestCase):
    """A second start, or the widget, hands QuillmarkNew:// to the idle planner."""

    def setUp(self):
        super().setUp()
        make_calendar(self.store, "work", "Work", "#2E7D32")

    def second_start(self, url):
        start = time.time()
        r = subprocess.run([self.app.args[0], url], env=self.env, capture_output=True, text=True, timeout=30)
        return r, time.time() - start

    def test_url_reaches_the_idle_planner_at_once(self):
        self.start_app()
        time.sleep(1.0)  # idle: no input moves the window's loop
        r, took = self.second_start("QuillmarkNew://")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertLess(took, 1.0 * SLOWER, "the second start waited for the first window")
        self.settle()
        self.screenshot("editor")
        self.type("From the command line")
        self.key("ctrl+Return")
        files = self.wait_for("a new .ics", lambda: ics_files(self.store))
        self.assertIn("SUMMARY:From the command line", read(files[0]))

    def test_widget_new_event_opens_the_editor_in_the_planner(self):
        self.start_app()
        time.sleep(1.0)
        cmd = [WIDGET_HOST, "--store", self.store, "--now", self.now, "--calendar-access", "granted"]
        widget = subprocess.Popen(cmd, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(widget)
        planner_window = self.window
        wid = self.wait_for("the widget's window", lambda: self.xdo("search", "--onlyvisible", "--pid", widget.pid, check=False))
        self.window = wid.split()[-1]
        self.settle()
        shot = self.screenshot("widget")
        # The widget's New event button: a "+" at its right end of the header row.
        x, y = self.find_new_event_button(shot)
        self.click(x, y, settle=False)
        self.window = planner_window
        self.wait_for("the planner in front", lambda: self.top_window() == planner_window)
        self.focus(planner_window)
        self.settle()
        self.screenshot("editor")
        self.type("From the widget")
        self.key("ctrl+Return")
        files = self.wait_for("a new .ics", lambda: ics_files(self.store))
        self.assertIn("SUMMARY:From the widget", read(files[0]))

    def find_new_event_button(self, img):
        # "New event" is blue text at the right of the date row, under the header's "Show More".
        w, h = img.size
        px = img.load()
        for y in range(36, min(h, 90)):
            for x in range(w - 1, w // 2, -1):
                r, g, b = px[x, y]
                if b > 180 and r < 80 and g < 160:
                    return x - 20, y + 4
        self.fail("no New event button on the widget")
