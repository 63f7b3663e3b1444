"""What a save writes is what the user saw and changed: a changed occurrence given no repetition, a repeating
reminder ticked, another program's task edited, an item that would grow past what the planner reads, and an item
with one 8 MB line."""

import calendar
import json
import os
import shutil
import subprocess
import time

import test_events
from test_series_spans import is_blue, rows_of
import test_reminders
from harness import PlannerTestCase, SLOWER, hue_pixels, ics_files, make_calendar, read, write_calendar_item


def green_in(img, box):
    return hue_pixels(img, "green", box)


class ChangedOccurrence(PlannerTestCase):
    open_entry = test_events.Events.open_entry
    bar_buttons = test_events.Events.bar_buttons
    click_cluster = test_events.Events.click_cluster

    def setUp(self):
        super().setUp()
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        # The first occurrence of the series moved to 10:00, with a title and a place of its own.
        self.series = write_calendar_item(
            work, "standup", "VEVENT",
            "DTSTART:20261214T090000\r\nDTEND:20261214T091500\r\nRRULE:FREQ=DAILY;COUNT=5\r\n"
            "SUMMARY:Team standup\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:standup\r\nDTSTAMP:20260101T000000Z\r\n"
            "RECURRENCE-ID:20261214T090000\r\nDTSTART:20261214T100000\r\nDTEND:20261214T103000\r\n"
            "SUMMARY:Standup at the lake\r\nLOCATION:Lake\r\n")
        self.start_app()

    def test_saved_without_repetition_file_and_viewer_agree(self):
        w, h = self.geometry()[2:]
        week = self.screenshot("week")
        tuesday = (0, int(h * 0.44), w // 2, int(h * 0.5))
        self.assertGreater(green_in(week, tuesday), 0, "Tuesday's standup is not shown")
        viewer = self.open_entry(w * 0.12, h * 0.17)  # Monday: the changed occurrence
        edit, _ = self.bar_buttons(viewer)[-2:]
        self.click_cluster(edit)
        self.click(w * 0.5, h * 374 / 768)  # Repeat: its picker opens below
        self.screenshot("repeat")
        self.click(w * 0.5, h * 453 / 768)  # None
        editor = self.screenshot("none")
        self.key("ctrl+Return")  # Done asks: a new repetition is for the future events
        sheet = self.screenshot("question")
        answers = [r for r in rows_of(sheet, is_blue, (0, 0) + sheet.size)
                   if r not in rows_of(editor, is_blue, (0, 0) + editor.size)]
        self.assertTrue(answers, "no question for a repeating event")
        self.click_cluster(answers[0])  # Save for Future Events
        self.wait_for("the series to stop repeating", lambda: "RRULE" not in read(self.series))
        text = read(self.series)
        self.assertIn("SUMMARY:Standup at the lake\n", text)
        self.assertIn("LOCATION:Lake\n", text)
        self.assertIn("DTSTART:20261214T100000\n", text)
        self.assertNotIn("RECURRENCE-ID", text)
        self.assertNotIn("Team standup", text)
        self.screenshot("viewer-after")
        self.key("Escape")  # closes the viewer
        after = self.screenshot("week-after")
        self.assertEqual(green_in(after, tuesday), 0, "the series still shows on Tuesday")
        monday = (0, int(h * 0.15), w // 2, int(h * 0.19))
        self.assertGreater(green_in(after, monday), 0, "Monday's event is gone")
        # A new start of the planner reads what the viewer showed.
        self.assertNotIn("skipped", self.log_text())


class TodomanTasks(PlannerTestCase):
    count_box = test_reminders.OverdueReminders.count_box
    find_checkbox = test_reminders.OverdueReminders.find_checkbox

    def setUp(self):
        super().setUp()
        if not shutil.which("todoman"):
            self.skipTest("todoman is not installed (scripts/setup.sh installs it)")
        self.tasks = make_calendar(self.store, "tasks", "Tasks", "#6A1B9A")
        self.todoman_conf = os.path.join(self.tmp, "todoman.py")
        with open(self.todoman_conf, "w") as f:
            f.write(f'path = "{self.store}/*"\ndate_format = "%Y-%m-%d"\ntime_format = "%H:%M"\n'
                    f'default_list = "tasks"\ncache_path = "{self.tmp}/todoman.db"\n')

    def todoman(self):
        env = dict(self.env, TZ="Europe/Berlin", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        out = subprocess.run(["todoman", "--config", self.todoman_conf, "--porcelain", "list", "--status", "ANY"],
                             env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        return json.loads(out.stdout)

    def open_overdue_list(self):
        w, h = self.geometry()[2:]
        spread = self.screenshot("spread")
        self.assertGreater(hue_pixels(spread, "red", self.count_box()), 0, "no overdue count")
        self.click(w * 0.05, h * 0.0755)  # "1 OVERDUE"
        table = self.screenshot("list")
        self.assertTrue(self.differs(spread, table), "the overdue list did not open")
        return table

    def test_a_repeating_reminder_ticked_comes_due_again(self):
        path = write_calendar_item(self.tasks, "water", "VTODO",
                                   "SUMMARY:Water plants\r\nDTSTART;VALUE=DATE:20261208\r\n"
                                   "DUE;VALUE=DATE:20261209\r\nRRULE:FREQ=WEEKLY\r\nSTATUS:NEEDS-ACTION\r\n")
        self.start_app()
        table = self.open_overdue_list()
        self.click(*self.find_checkbox(table))
        self.wait_for("the series moved on", lambda: "DUE;VALUE=DATE:20261216" in read(path))
        text = read(path)
        self.assertIn("RRULE:FREQ=WEEKLY\n", text)
        self.assertNotIn("COMPLETED", text)
        self.screenshot("ticked")
        self.key("Escape")
        after = self.screenshot("after")
        self.assertEqual(hue_pixels(after, "red", self.count_box()), 0, "still counted overdue")
        listed = self.todoman()
        self.assertEqual(len(listed), 2, listed)
        done = [t for t in listed if t["completed"]]
        open_ = [t for t in listed if not t["completed"]]
        self.assertEqual(len(done), 1, listed)
        self.assertEqual(len(open_), 1, listed)
        # Local midnights in Berlin: the 9th done, the 16th open.
        self.assertEqual(done[0]["due"], calendar.timegm((2026, 12, 9, 0, 0, 0)) - 3600, listed)
        self.assertEqual(open_[0]["due"], calendar.timegm((2026, 12, 16, 0, 0, 0)) - 3600, listed)

    def test_editing_a_todoman_task_keeps_what_was_not_touched(self):
        path = write_calendar_item(self.tasks, "passport", "VTODO",
                                   "SUMMARY:Renew passport\r\nDUE;VALUE=DATE:20261210\r\nPRIORITY:1\r\n"
                                   "STATUS:NEEDS-ACTION\r\n")
        self.start_app()
        table = self.open_overdue_list()
        x, y = self.find_checkbox(table)
        self.click(x + 200, y)  # the row itself: its editor
        self.screenshot("editor")
        self.key("End")
        self.type(" soon")
        self.key("ctrl+Return")  # Done
        self.wait_for("the new title on disk", lambda: "SUMMARY:Renew passport soon" in read(path))
        text = read(path)
        self.assertIn("PRIORITY:1\n", text)
        self.assertIn("DUE;VALUE=DATE:20261210\n", text)
        for added in ("DTSTART", "VTIMEZONE", "TZID"):
            self.assertNotIn(added, text)
        self.screenshot("after")
        listed = self.todoman()
        self.assertEqual(listed[0]["priority"], 1, listed)


class BigItems(PlannerTestCase):
    open_entry = test_events.Events.open_entry
    bar_buttons = test_events.Events.bar_buttons
    click_cluster = test_events.Events.click_cluster
    LIMIT = 8 * 1024 * 1024

    def setUp(self):
        super().setUp()
        if SLOWER > 1:
            # libical reads a text line by line with strchr, which AddressSanitizer's strict string checks
            # measure to the end of the text each time: minutes for 8 MB. The size limit and the folding are
            # covered under the sanitizers by the store's own tests.
            self.skipTest("an 8 MB item takes libical minutes under AddressSanitizer's strict string checks")

    def write_with_line(self, uid, summary, name, size):
        """An event on Wednesday 12:30 with one unfolded line of `size` bytes in property `name`."""
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        head = f"DTSTART:20261216T123000\r\nDTEND:20261216T133000\r\nSUMMARY:{summary}\r\n{name}:"
        path = write_calendar_item(work, uid, "VEVENT", head + "A" * 10 + "\r\n")
        text = read(path)
        filler = size - len(text)
        text = text.replace(f"{name}:AAAAAAAAAA", f"{name}:" + "QUJD" * (filler // 4) + "A" * (10 + filler % 4))
        with open(path, "w", newline="") as f:
            f.write(text)
        return path

    def test_a_save_over_the_limit_is_refused_and_the_item_stays_readable(self):
        path = self.write_with_line("big", "Scan", "ATTACH;ENCODING=BASE64;VALUE=BINARY", self.LIMIT - 20)
        before = read(path)
        self.start_app()
        w, h = self.geometry()[2:]
        viewer = self.open_entry(w * 0.12, h * 0.753)
        edit, _ = self.bar_buttons(viewer)[-2:]
        self.click_cluster(edit)
        self.screenshot("editor")
        self.key("End")
        self.type(" of the whole contract")
        typed = self.screenshot("typed")
        self.key("ctrl+Return")  # Done
        alert = self.screenshot("alert")
        self.assertTrue(self.differs(typed, alert), "no message in the window")
        time.sleep(0.5)
        self.assertEqual(read(path), before, "the item was written")
        self.key("Return")  # OK: back to the editor, the typing still there
        back = self.screenshot("back")
        self.assertFalse(self.differs(typed, back, (0, 0, w, h // 4)), "the editor lost what was typed")
        self.key("Escape")  # Cancel, which asks first: the typing goes
        self.click(*self.discard_button(self.screenshot("asked")))
        self.key("Escape")  # the viewer
        week = self.screenshot("week")
        wednesday = (0, int(h * 0.74), w // 2, int(h * 0.77))
        self.assertGreater(green_in(week, wednesday), 0, "the item is no longer shown")
        self.assertNotIn("skipped", self.log_text())

    def test_an_item_with_an_8_mb_line_opens_and_saves(self):
        path = self.write_with_line("long", "Long notes", "DESCRIPTION", 8 * 1000 * 1000)
        started = time.time()
        self.start_app()
        w, h = self.geometry()[2:]
        week = self.screenshot("week")
        shown_after = time.time() - started
        wednesday = (0, int(h * 0.74), w // 2, int(h * 0.77))
        self.assertGreater(green_in(week, wednesday), 0, "the item is not shown")
        viewer = self.open_entry(w * 0.12, h * 0.753)
        edit, _ = self.bar_buttons(viewer)[-2:]
        self.click_cluster(edit)
        self.screenshot("editor")
        self.key("Home")
        self.type("Very ")
        self.key("ctrl+Return")  # Done
        self.wait_for("the new title on disk", lambda: "SUMMARY:Very Long notes" in read(path), timeout=10)
        self.assertGreater(os.path.getsize(path), 8 * 1000 * 1000)
        self.screenshot("saved")
        self.assertNotIn("skipped", self.log_text())
        self.assertLess(shown_after, 15 * SLOWER)
