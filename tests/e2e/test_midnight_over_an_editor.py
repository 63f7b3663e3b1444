"""Midnight over an editor with changes: the editor and its text stay, the spread turns to the new week."""

import time

from test_unsaved_changes import UnsavedChangesCase


class MidnightWhileEditing(UnsavedChangesCase):
    now = "2026-12-20T23:59"  # Sunday night: midnight starts a new week

    def test_midnight_keeps_the_editor_and_its_text_and_the_spread_turns(self):
        started = time.time()
        self.start_app()
        before = self.screenshot("sunday")
        self.open_editor()
        self.type("Typed at midnight")
        typed = self.screenshot("typed")
        self.assertLess(time.time() - started, 50, "too slow to be in the editor before midnight")
        # Past midnight by the planner's own clock, which runs on from --now.
        time.sleep(max(0.0, 64 - (time.time() - started)))
        self.settle()
        after = self.screenshot("after-midnight")
        box = self.editor_box(typed)
        self.assertFalse(self.differs(typed.crop(box), after.crop(box), threshold=0.002),
                         "the editor changed at midnight")
        self.key("ctrl+Return")
        self.wait_for("the event on disk", lambda: self.saved_titles() == ["Typed at midnight"])
        self.settle()
        turned = self.screenshot("new-week")
        # Monday's number: 14 before, 21 after.
        self.assertTrue(self.differs(before, turned, box=(20, 80, 70, 120), threshold=0.05),
                        "the spread did not turn to the new week")

    def editor_box(self, img):
        """The editor's card beside Monday's box (the page around it turns)."""
        w, h = img.size
        return (int(w * 0.12), int(h * 0.02), int(w * 0.49), int(h * 0.6))
