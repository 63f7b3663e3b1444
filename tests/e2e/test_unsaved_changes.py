"""Typed input is never thrown away without asking: a click outside, Escape, the window's close, Ctrl+Q,
a handed-over URL and the widget's New event, each over an editor with changes (midnight: its own file)."""

import subprocess
import time

from harness import SLOWER, WIDGET_HOST, PlannerTestCase, find_hue, ics_files, make_calendar, read


class UnsavedChangesCase(PlannerTestCase):

    def setUp(self):
        super().setUp()
        self.work = make_calendar(self.store, "work", "Work", "#2E7D32")

    def open_editor(self):
        """The New Event popover of Monday's box, its title focused."""
        w, h = self.geometry()[2:]
        before = self.screenshot()
        self.long_press(w * 0.2, h * 0.3)
        shown = self.screenshot("editor")
        self.assertTrue(self.differs(before, shown), "no editor opened")
        return shown

    def click_outside(self):
        w, h = self.geometry()[2:]
        self.click(w * 0.85, h * 0.85)

    def question_button(self, img, what):
        """The red (destructive) button of the question in the middle of the window."""
        w, h = img.size
        box = (w // 2 - 150, h // 2 - 140, w // 2 + 150, h // 2 + 140)
        found = find_hue(img, "red", box)
        self.assertIsNotNone(found, f"no {what} button in the middle of the window")
        return found[0] + 4, found[1] + 4

    def assert_asked(self, before, name):
        shot = self.screenshot(name)
        self.assertTrue(self.differs(before, shot), f"{name}: nothing asked")
        self.question_button(shot, "destructive")  # the question is up
        return shot

    def saved_titles(self):
        return [line[len("SUMMARY:"):] for f in ics_files(self.store) for line in read(f).splitlines()
                if line.startswith("SUMMARY:")]


class StrayClickAndEscape(UnsavedChangesCase):

    def setUp(self):
        super().setUp()
        self.start_app()

    def test_a_click_outside_asks_keep_editing_keeps_the_text_and_discard_closes(self):
        self.open_editor()
        self.type("Dentist on Friday")
        typed = self.screenshot("typed")
        self.click_outside()
        asked = self.assert_asked(typed, "asked")
        self.key("Return")  # Keep Editing is the preferred answer
        kept = self.screenshot("kept")
        self.assertFalse(self.differs(typed, kept, threshold=0.002), "the editor did not come back as it was")

        self.click_outside()
        asked = self.assert_asked(kept, "asked-again")
        self.click(*self.question_button(asked, "Discard Changes"))
        closed = self.screenshot("discarded")
        self.assertTrue(self.differs(kept, closed, threshold=0.05), "Discard left the editor open")
        self.key("Escape")  # nothing open any more: Escape only shows the menu bar, asks nothing
        time.sleep(0.5)
        self.assertEqual(self.saved_titles(), [])

    def test_escape_asks_and_a_second_escape_keeps_editing_so_add_saves_what_was_typed(self):
        self.open_editor()
        self.type("Kept through Escape")
        typed = self.screenshot("typed")
        self.key("Escape")
        self.assert_asked(typed, "asked")
        self.key("Escape")  # the question's Cancel: Keep Editing
        self.assertFalse(self.differs(typed, self.screenshot("kept"), threshold=0.002))
        self.key("ctrl+Return")
        self.wait_for("the event on disk", lambda: self.saved_titles() == ["Kept through Escape"])

    def test_the_new_reminder_popover_asks_too(self):
        w, h = self.geometry()[2:]
        self.click(w * 0.56, h * 0.128)  # "17 Thursday": the day pages
        day = self.screenshot("day")
        self.click(w * 0.415, h * 0.184)  # "+ Reminder"
        self.type("Call the plumber")
        typed = self.screenshot("typed")
        self.assertTrue(self.differs(day, typed), "no reminder editor opened")
        self.click(w * 0.9, h * 0.9)
        asked = self.assert_asked(typed, "asked")
        self.key("Return")  # Keep Editing
        self.assertFalse(self.differs(typed, self.screenshot("kept"), threshold=0.002))
        self.click(w * 0.9, h * 0.9)
        asked = self.assert_asked(typed, "asked-again")
        self.click(*self.question_button(asked, "Discard Changes"))
        self.assertFalse(self.differs(day, self.screenshot("discarded"), threshold=0.002),
                         "Discard left the reminder editor open")
        time.sleep(0.5)
        self.assertEqual(ics_files(self.store), [])

    def test_an_editor_without_changes_closes_at_once(self):
        for how in ("escape", "click"):
            with self.subTest(how):
                before = self.screenshot(f"{how}-before")
                self.open_editor()
                if how == "escape":
                    self.key("Escape")
                else:
                    self.click_outside()
                after = self.screenshot(f"{how}-closed")
                self.assertFalse(self.differs(before, after, threshold=0.002), f"{how} left something open")
        self.assertEqual(self.saved_titles(), [])


class WindowCloseAndQuit(UnsavedChangesCase):

    def test_without_an_editor_the_close_button_and_ctrl_q_quit_at_once(self):
        for how in ("close", "ctrl+q"):
            with self.subTest(how):
                proc = self.start_app()
                if how == "close":
                    self.close_window()
                else:
                    self.key("ctrl+q", settle=False)
                self.assertEqual(proc.wait(10 * SLOWER), 0)

    def test_the_close_button_asks_cancel_keeps_running_and_save_writes_then_quits(self):
        proc = self.start_app()
        self.open_editor()
        self.type("Saved on the way out")
        typed = self.screenshot("typed")
        self.close_window()
        self.settle()
        asked = self.assert_asked(typed, "asked")
        self.key("Escape")  # Cancel
        time.sleep(0.5)
        self.assertIsNone(proc.poll(), "Cancel quit all the same")
        self.assertFalse(self.differs(typed, self.screenshot("cancelled"), threshold=0.002))
        self.close_window()
        self.settle()
        self.assert_asked(typed, "asked-again")
        self.key("Return", settle=False)  # Save is the preferred answer
        self.assertEqual(proc.wait(10 * SLOWER), 0)
        self.assertEqual(self.saved_titles(), ["Saved on the way out"])

    def test_ctrl_q_asks_and_discard_quits_without_writing(self):
        proc = self.start_app()
        self.open_editor()
        self.type("Not wanted")
        typed = self.screenshot("typed")
        self.key("ctrl+q")
        asked = self.assert_asked(typed, "asked")
        self.click(*self.question_button(asked, "Discard"), settle=False)
        self.assertEqual(proc.wait(10 * SLOWER), 0)
        self.assertEqual(self.saved_titles(), [])


class HandedOverWhileEditing(UnsavedChangesCase):

    def second_start(self, *args):
        r = subprocess.run([self.app.args[0], *args], env=self.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_a_url_waits_for_the_editor_and_acts_once_it_is_added(self):
        self.start_app()
        self.open_editor()
        self.type("Typed first")
        typed = self.screenshot("typed")
        # As the desktop entry's scheme handler passes it: in lower case.
        self.second_start("quillmarknew://")
        self.settle()
        self.assertFalse(self.differs(typed, self.screenshot("url-waits"), threshold=0.002),
                         "the URL closed or covered the editor")
        self.assertEqual(self.top_window(), self.window)
        self.key("ctrl+Return")
        self.wait_for("the first event", lambda: self.saved_titles() == ["Typed first"])
        self.settle()
        self.screenshot("new-editor")
        # The waiting request opened a new editor once the first was dealt with.
        self.type("Typed second")
        self.key("ctrl+Return")
        self.wait_for("the second event", lambda: sorted(self.saved_titles()) == ["Typed first", "Typed second"])

    def test_the_widgets_new_event_brings_the_planner_forward_and_keeps_the_editor(self):
        self.start_app()
        planner_window = self.window
        self.open_editor()
        self.type("Typed in the planner")
        typed = self.screenshot("typed")
        cmd = [WIDGET_HOST, "--store", self.store, "--now", self.now, "--calendar-access", "granted"]
        widget = subprocess.Popen(cmd, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(widget)
        wid = self.wait_for("the widget's window",
                            lambda: self.xdo("search", "--onlyvisible", "--pid", widget.pid, check=False))
        self.window = wid.split()[-1]
        self.settle()
        shot = self.screenshot("widget")
        x, y = self.find_new_event_button(shot)
        self.click(x, y, settle=False)
        self.window = planner_window
        self.wait_for("the planner in front", lambda: self.top_window() == planner_window)
        self.focus(planner_window)
        self.settle()
        self.assertFalse(self.differs(typed, self.screenshot("after-widget"), threshold=0.002),
                         "the widget's New event closed the editor")
        self.key("ctrl+Return")
        self.wait_for("the typed event", lambda: self.saved_titles() == ["Typed in the planner"])
        self.settle()
        self.type("From the widget")
        self.key("ctrl+Return")
        self.wait_for("the widget's event", lambda: sorted(self.saved_titles()) == ["From the widget",
                                                                                  "Typed in the planner"])

    def find_new_event_button(self, img):
        w, h = img.size
        px = img.load()
        for y in range(36, min(h, 90)):
            for x in range(w - 1, w // 2, -1):
                r, g, b = px[x, y]
                if b > 180 and r < 80 and g < 160:
                    return x - 20, y + 4
        self.fail("no New event button on the widget")
