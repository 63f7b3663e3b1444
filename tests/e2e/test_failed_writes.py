"""Writes that do not land: an edit and an Add on a full disk and on a read-only store stay on their screen
with an alert, Try Again lands once the disk is fixed; a program rewriting the same event while the user edits
it makes the planner ask, and Keep Mine or Keep Theirs ends with that version on disk; Keep Both of the sync
question that cannot be written is asked again."""

import json
import os
import subprocess
import threading
import time

import test_events
import test_reminders
import test_sync
from harness import PlannerTestCase, ics_files, make_calendar, read, write_event, write_todo


class WritesBase(PlannerTestCase):
    """A week with one lunch on Wednesday; with small_disk, the store on a 1 MB tmpfs of the test's own
    (root only), unmounted in the clean-up."""

    small_disk = True
    open_entry = test_events.Events.open_entry
    bar_buttons = test_events.Events.bar_buttons
    click_cluster = test_events.Events.click_cluster

    def setUp(self):
        super().setUp()
        if self.small_disk:
            self.mount_small_disk()
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        self.lunch = write_event(work, "lunch", "Lunch with Anna", "20261216T123000", "20261216T133000")
        self.original = read(self.lunch)
        self.plumber = write_todo(make_calendar(self.store, "tasks", "Tasks", "#6A1B9A"), "plumber",
                                  "Call the plumber", "20261210")
        self.start_app()

    def mount_small_disk(self):
        self.disk = self._dir("disk")
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", self.disk],
                           capture_output=True, text=True)
        if r.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs here: {r.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", "-l", self.disk], capture_output=True)
        self.store = os.path.join(self.disk, "store")

    # --- breaking and fixing the disk ---

    def fill_disk(self):
        subprocess.run(["dd", "if=/dev/zero", f"of={os.path.join(self.disk, 'filler')}", "bs=4k"],
                       capture_output=True)

    def free_disk(self):
        os.remove(os.path.join(self.disk, "filler"))

    def read_only(self):
        subprocess.run(["mount", "-o", "remount,ro", self.disk], check=True)

    def writable(self):
        subprocess.run(["mount", "-o", "remount,rw", self.disk], check=True)

    # --- the journeys ---

    def edit_title(self, title):
        w, h = self.geometry()[2:]
        viewer = self.open_entry(w * 0.12, h * 0.755)  # Wednesday's lunch
        self.viewer_shot = viewer
        edit, _ = self.bar_buttons(viewer)[-2:]
        self.click_cluster(edit)
        self.key("ctrl+a")
        self.type(title)
        return self.screenshot("editor")

    def new_files(self):
        return [f for f in ics_files(self.store) if os.path.basename(f) not in ("lunch.ics", "plumber.ics")]

    def add_event(self, title):
        w, h = self.geometry()[2:]
        self.long_press(w * 0.2, h * 0.3)  # Monday's box
        self.type(title)
        return self.screenshot("editor")

    def press_and_expect_alert(self, editor, key="ctrl+Return"):
        self.key(key)
        self.settle()
        alert = self.screenshot("alert")
        w, h = alert.size
        middle = (w // 4, h // 4, 3 * w // 4, 3 * h // 4)
        self.assertTrue(self.differs(editor, alert, middle), "no alert came up")
        # The alert's blue buttons in the middle, over a dimmed screen that has none there.
        px = alert.load()
        blue = sum(1 for y in range(h // 3, 2 * h // 3, 2) for x in range(w // 3, 2 * w // 3, 2)
                   if test_events.is_blue(px[x, y]))
        self.assertGreater(blue, 20, "no alert buttons in the middle of the window")
        return alert

    def check_stays_then_try_again(self, editor, break_disk, fix_disk, landed):
        break_disk()
        alert = self.press_and_expect_alert(editor)
        time.sleep(0.5)
        self.assertFalse(landed(), "written although the disk refused")
        # Try Again (Return) while it is still broken: asked again, nothing written.
        again = self.press_and_expect_alert(editor, "Return")
        self.assertFalse(self.differs(alert, again, threshold=0.02), "the same alert did not come back")
        self.assertFalse(landed())
        fix_disk()
        self.key("Return")  # Try Again
        self.wait_for("the change on disk", landed)
        self.settle()
        done = self.screenshot("landed")
        self.assertTrue(self.differs(alert, done), "the alert stayed after the change landed")

    def click_red_button(self, alert):
        """Clicks the alert's red (destructive) button: Discard, Keep Theirs."""
        w, h = alert.size
        px = alert.load()
        reds = [(x, y) for y in range(h // 4, 3 * h // 4) for x in range(w // 4, 3 * w // 4)
                if px[x, y][0] > 200 and px[x, y][1] < 90 and px[x, y][2] < 90]
        self.assertTrue(reds, "no red button in the alert")
        top = min(y for _, y in reds)
        row = [(x, y) for x, y in reds if y < top + 14]
        self.click(sum(x for x, _ in row) / len(row), sum(y for _, y in row) / len(row))

    def edit_landed(self):
        return "SUMMARY:Lunch with Bo" in read(self.lunch)

    def add_landed(self):
        return any("SUMMARY:Dentist visit" in read(f) for f in self.new_files())


class SmallDisk(WritesBase):

    def test_an_edit_on_a_full_disk_stays_and_try_again_lands_once_space_is_freed(self):
        editor = self.edit_title("Lunch with Bo")
        self.check_stays_then_try_again(editor, self.fill_disk, self.free_disk, self.edit_landed)

    def test_an_edit_on_a_read_only_store_stays_and_try_again_lands_once_it_is_writable(self):
        editor = self.edit_title("Lunch with Bo")
        self.check_stays_then_try_again(editor, self.read_only, self.writable, self.edit_landed)

    def test_an_add_on_a_full_disk_stays_and_try_again_lands_once_space_is_freed(self):
        editor = self.add_event("Dentist visit")
        self.check_stays_then_try_again(editor, self.fill_disk, self.free_disk, self.add_landed)
        self.assertEqual(len(self.new_files()), 1)

    def test_discard_on_a_full_disk_closes_the_editor_and_the_viewer_shows_what_is_on_disk(self):
        editor = self.edit_title("Lunch with Bo")
        self.fill_disk()
        alert = self.press_and_expect_alert(editor)
        self.click_red_button(alert)  # Discard
        self.settle()
        viewer = self.screenshot("discarded")
        self.assertTrue(self.differs(alert, viewer), "the alert stayed")
        self.free_disk()
        time.sleep(0.5)
        self.assertEqual(read(self.lunch), self.original)
        # The viewer is back as it opened, with the title on disk.
        w, h = viewer.size
        self.assertFalse(self.differs(self.viewer_shot, viewer, (0, 0, w // 2, h // 4), threshold=0.001),
                         "the viewer shows another title")

    find_checkbox = test_reminders.OverdueReminders.find_checkbox

    def test_a_tick_on_a_read_only_store_is_told_and_try_again_lands(self):
        w, h = self.geometry()[2:]
        self.click(w * 0.05, h * 0.0755)  # "1 OVERDUE"
        table = self.screenshot("list")
        self.read_only()
        self.click(*self.find_checkbox(table))
        self.settle()
        alert = self.screenshot("alert")
        px = alert.load()
        blue = sum(1 for y in range(h // 3, 2 * h // 3, 2) for x in range(w // 3, 2 * w // 3, 2)
                   if test_events.is_blue(px[x, y]))
        self.assertGreater(blue, 20, "a tick that did not land said nothing")
        self.assertNotIn("COMPLETED", read(self.plumber))
        self.writable()
        self.key("Return")  # Try Again
        self.wait_for("the tick on disk", lambda: "COMPLETED" in read(self.plumber))
        self.settle()
        self.screenshot("landed")

    def test_an_add_on_a_read_only_store_keeps_editing_and_try_again_lands(self):
        editor = self.add_event("Dentist visit")
        self.read_only()
        alert = self.press_and_expect_alert(editor)
        # Keep Editing (Escape) goes back to the editor with the text; Add asks again.
        self.key("Escape")
        self.settle()
        back = self.screenshot("kept-editing")
        self.assertFalse(self.differs(editor, back, threshold=0.02), "Keep Editing did not go back to the editor")
        self.press_and_expect_alert(editor)
        self.writable()
        self.key("Return")  # Try Again
        self.wait_for("the new event on disk", self.add_landed)
        self.assertEqual(len(self.new_files()), 1)
        self.settle()
        self.assertTrue(self.differs(alert, self.screenshot("landed")))


class RacingWriter(WritesBase):
    """Another program rewrites the lunch's SUMMARY twice a second while the user edits its title."""

    small_disk = False

    def setUp(self):
        super().setUp()
        self.racing = threading.Event()
        self.theirs = None
        self.racer = threading.Thread(target=self.race, daemon=True)
        self.racing.set()
        self.racer.start()
        self.addCleanup(self.stop_racer)

    def race(self):
        n = 0
        while self.racing.is_set():
            n += 1
            title = f"Lunch moved {n}"
            text = self.original.replace("SUMMARY:Lunch with Anna", f"SUMMARY:{title}")
            temp = os.path.join(os.path.dirname(self.lunch), ".racer.tmp")
            with open(temp, "w", newline="") as f:
                f.write(text)
            os.rename(temp, self.lunch)
            self.theirs = title
            time.sleep(0.5)

    def stop_racer(self):
        self.racing.clear()
        self.racer.join(5)

    def ask(self):
        editor = self.edit_title("Lunch with Bo")
        time.sleep(0.6)  # at least one of their rewrites lands after the editor read the event
        alert = self.press_and_expect_alert(editor)
        self.stop_racer()
        self.assertNotIn("SUMMARY:Lunch with Bo", read(self.lunch), "ours landed over theirs without asking")
        return alert

    def test_keep_mine_writes_ours_over_their_newest_version(self):
        self.ask()
        self.key("Return")  # Keep Mine
        self.wait_for("ours on disk", lambda: "SUMMARY:Lunch with Bo" in read(self.lunch))
        time.sleep(0.5)
        text = read(self.lunch)
        self.assertIn("SUMMARY:Lunch with Bo", text)
        self.assertEqual(text.count("SUMMARY"), 1, text)
        self.screenshot("kept-mine")

    def test_keep_theirs_shows_theirs_and_leaves_their_version(self):
        alert = self.ask()
        theirs = self.theirs
        self.click_red_button(alert)  # Keep Theirs (Keep Mine is the blue preferred one)
        self.settle()
        shown = self.screenshot("kept-theirs")
        self.assertTrue(self.differs(alert, shown), "the alert stayed")
        time.sleep(0.5)
        self.assertIn(f"SUMMARY:{theirs}", read(self.lunch))
        self.assertNotIn("Lunch with Bo", read(self.lunch))


FAKE_SYNC = test_sync.FAKE_SYNC.replace('exit "$(cat', '[ -f "$dir/stderr" ] && cat "$dir/stderr" >&2\nexit "$(cat')


class KeepBothThatDoesNotLand(PlannerTestCase):
    """Keep Both of the sync question on a full disk: the question comes back saying why, and an answer that
    lands closes it. quillmark-sync is the stand-in of test_sync, which also prints what it is given to say."""

    result = test_sync.Sync.result
    calls = test_sync.Sync.calls
    wait_for_calls = test_sync.Sync.wait_for_calls
    alert_button = test_sync.Sync.alert_button

    def setUp(self):
        super().setUp()
        home = make_calendar(self.store, "home", "Home", "#2E7D32")
        write_event(home, "board", "Board meeting", "20261216T140000", "20261216T150000")
        self.fake = self._dir("fake")
        program = os.path.join(self.fake, "quillmark-sync")
        with open(program, "w") as f:
            f.write(FAKE_SYNC)
        os.chmod(program, 0o755)
        self.env["QM_SYNC_PROGRAM"] = program
        self.result(test_sync.OK)
        sync_config = os.path.join(self.config_dir, "sync")
        os.makedirs(sync_config, exist_ok=True)
        with open(os.path.join(sync_config, "account.json"), "w") as f:
            json.dump({"url": "https://cal.example.com/dav/", "user": "alice", "store": self.store}, f)

    def test_keep_both_on_a_full_disk_is_asked_again_saying_why(self):
        self.start_app()
        self.wait_for_calls(1)
        conflicts = {**test_sync.OK, "result": "conflicts", "conflicts": [
            {"id": "c-17", "calendar": "home", "uid": "board", "title": "Board meeting",
             "local_file": os.path.join(self.store, "home", "board.ics"), "server_file": "/tmp/none"}]}
        self.result(conflicts, code=2)
        self.key("s")
        self.wait_for_calls(2)
        asked = self.screenshot("conflict")

        # The resolve fails as on a full disk; the question is still open.
        self.result(conflicts, code=1)
        with open(os.path.join(self.fake, "stderr"), "w") as f:
            f.write(f"quillmark-sync: cannot create {self.store}/home/copy.ics: No space left on device\n")
        self.click(*self.alert_button(asked, from_bottom=2))  # Keep Both
        self.wait_for_calls(4)
        self.assertEqual(self.calls()[2], "resolve c-17 --keep both")
        again = self.screenshot("asked-again")
        w, h = again.size
        middle = (w // 4, h // 4, 3 * w // 4, 3 * h // 4)
        self.assertTrue(self.differs(asked, again, middle, 0.002), "the question did not come back saying why")
        self.assertGreater(sum(1 for y in range(h // 4, 3 * h // 4, 2) for x in range(w // 3, 2 * w // 3, 2)
                               if sum(again.load()[x, y]) > 760), 500, "no alert in the middle")

        # Space again: the same answer lands and the alert closes.
        os.remove(os.path.join(self.fake, "stderr"))
        self.result(test_sync.OK)
        self.click(*self.alert_button(again, from_bottom=2))  # Keep Both
        self.wait_for_calls(6)
        self.assertEqual(self.calls()[4], "resolve c-17 --keep both")
        done = self.screenshot("resolved")
        self.assertTrue(self.differs(again, done, middle), "the alert did not close")
