"""Calendar files: opened from the command line while the planner runs, imported from the sheet, or by --import."""

import os
import subprocess
import time

from harness import APP, PlannerTestCase, ics_files, make_calendar, read, write_event, write_todo

EXPORT = "\r\n".join([
    "BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Other//Export//EN", "METHOD:REQUEST",
    "BEGIN:VTIMEZONE", "TZID:Office Time", "BEGIN:STANDARD", "DTSTART:19701025T030000",
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100", "END:STANDARD",
    "BEGIN:DAYLIGHT", "DTSTART:19700329T020000", "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", "TZOFFSETFROM:+0100",
    "TZOFFSETTO:+0200", "END:DAYLIGHT", "END:VTIMEZONE",
    "BEGIN:VEVENT", "UID:planning-42", "DTSTART;TZID=Office Time:20261217T140000",
    "DTEND;TZID=Office Time:20261217T150000", "SUMMARY:Planning meeting",
    "ORGANIZER;CN=Ann:mailto:ann@example.org", "ATTENDEE;CN=Bob;PARTSTAT=NEEDS-ACTION:mailto:bob@example.org",
    "END:VEVENT",
    "BEGIN:VEVENT", "UID:yoga", "DTSTART;TZID=Europe/Berlin:20261214T070000",
    "DTEND;TZID=Europe/Berlin:20261214T080000", "RRULE:FREQ=DAILY;COUNT=5", "SUMMARY:Yoga", "END:VEVENT",
    "BEGIN:VEVENT", "UID:yoga", "RECURRENCE-ID;TZID=Europe/Berlin:20261216T070000",
    "DTSTART;TZID=Europe/Berlin:20261216T083000", "DTEND;TZID=Europe/Berlin:20261216T093000",
    "SUMMARY:Yoga (late)", "END:VEVENT",
    "BEGIN:VEVENT", "UID:lunch", "DTSTART:20261216T123000", "DTEND:20261216T133000",
    "SUMMARY:Lunch with Anna and Bo", "END:VEVENT",
    "BEGIN:VTODO", "UID:gifts", "DUE;VALUE=DATE:20261218", "SUMMARY:Buy gifts", "END:VTODO",
    "END:VCALENDAR", ""])


class Import(PlannerTestCase):

    def setUp(self):
        super().setUp()
        self.home = make_calendar(self.store, "home", "Home", "#2E7D32")
        self.lunch = write_event(self.home, "lunch", "Lunch with Anna", "20261216T123000", "20261216T133000")
        self.lists = make_calendar(self.store, "lists", "Lists", "#C62828")
        write_todo(self.lists, "milk", "Milk", "20261216")
        self.file = os.path.join(self.tmp, "Invitation and export.ics")
        with open(self.file, "w", newline="") as f:
            f.write(EXPORT)

    def hand_over(self, argument):
        """A second start with a file: it hands the file to the running planner and ends."""
        r = subprocess.run([APP, "--store", self.store, "--calendar-access", "granted", argument], env=self.env,
                           cwd=self.tmp, capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)

    def sheet_button(self, which):
        """Add (right) or Cancel (left) at the foot of the centred sheet (560 x 620 points)."""
        x, y, w, h = self.geometry()
        left, top = (w - 560) / 2, (h - 620) / 2
        return (left + 560 - 80, top + 620 - 28) if which == "add" else (left + 80, top + 620 - 28)

    def test_a_file_opened_while_the_planner_runs_shows_the_sheet_and_add_writes_it(self):
        self.start_app()
        before = self.screenshot("week")
        # A relative path: made absolute before the hand-over.
        self.hand_over(os.path.basename(self.file))
        self.settle()
        sheet = self.screenshot("sheet")
        self.assertTrue(self.differs(before, sheet), "no sheet appeared")
        self.assertEqual(len(ics_files(self.store)), 2, "the sheet wrote before Add")
        self.focus(self.window)
        self.key("ctrl+Return")  # Add
        self.wait_for("the items on disk", lambda: len(ics_files(self.store)) == 5)
        self.settle()
        self.screenshot("added")
        planning = read(os.path.join(self.home, "planning-42.ics"))
        self.assertIn("ATTENDEE;CN=Bob;PARTSTAT=NEEDS-ACTION:mailto:bob@example.org", planning)
        self.assertIn("TZID:Office Time", planning)
        self.assertNotIn("METHOD", planning)
        self.assertEqual(read(os.path.join(self.home, "yoga.ics")).count("BEGIN:VEVENT"), 2)
        self.assertIn("SUMMARY:Buy gifts", read(os.path.join(self.lists, "gifts.ics")))
        # Same UID: the lunch was updated, not added twice.
        self.assertIn("SUMMARY:Lunch with Anna and Bo", read(self.lunch))
        self.click(*self.sheet_button("add"))  # Done
        self.settle()
        after = self.screenshot("week-after")
        self.assertTrue(self.differs(sheet, after), "the sheet did not close")

    def test_a_file_given_to_the_first_start_opens_in_the_sheet(self):
        self.start_app(self.file)
        self.screenshot("first-start")
        self.click(*self.sheet_button("add"))
        self.wait_for("the items on disk", lambda: len(ics_files(self.store)) == 5)

    def test_cancel_writes_nothing(self):
        self.start_app()
        before = sorted((p, read(p)) for p in ics_files(self.store))
        self.hand_over("file://" + self.file.replace(" ", "%20"))
        self.settle()
        sheet = self.screenshot("sheet")
        self.click(*self.sheet_button("cancel"))
        self.settle()
        week = self.screenshot("cancelled")
        self.assertTrue(self.differs(sheet, week), "the sheet did not close")
        time.sleep(0.5)
        self.assertEqual(sorted((p, read(p)) for p in ics_files(self.store)), before)

    def test_a_broken_file_is_said_in_the_sheet(self):
        self.start_app()
        broken = os.path.join(self.tmp, "notes.ics")
        with open(broken, "w") as f:
            f.write("Dear Ann,\nsee you on Tuesday.\n")
        self.hand_over(broken)
        self.settle()
        refused = self.screenshot("refused")
        self.focus(self.window)
        self.key("Escape")
        self.assertTrue(self.differs(refused, self.screenshot("closed")), "Escape did not close the sheet")
        self.assertEqual(len(ics_files(self.store)), 2)

    def test_a_big_export_imports_behind_a_progress_bar(self):
        self.start_app()
        big = os.path.join(self.tmp, "big.ics")
        with open(big, "w", newline="") as f:
            f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//Export//EN\r\n")
            for i in range(30000):
                day = 1 + i % 28
                f.write(f"BEGIN:VEVENT\r\nUID:big-{i}\r\nDTSTART:202611{day:02d}T{8 + i % 10:02d}0000Z\r\n"
                        f"DURATION:PT1H\r\nSUMMARY:Event {i}\r\nDESCRIPTION:Exported\\, with notes\r\nEND:VEVENT\r\n")
            f.write("END:VCALENDAR\r\n")
        self.hand_over(big)
        self.settle(timeout=60)
        self.screenshot("ready")
        self.focus(self.window)
        self.key("ctrl+Return", settle=False)  # Add
        self.key("Escape", settle=False)  # while writing: the sheet stays to say how it went
        self.screenshot("writing")
        folder = os.path.join(self.store, "home")
        self.wait_for("every event on disk", lambda: len(os.listdir(folder)) >= 30000 + 3, timeout=120)
        self.settle(timeout=60)
        done = self.screenshot("done")
        self.assertFalse(any(name.startswith(".") for name in os.listdir(folder)), "temporary files left behind")
        self.click(*self.sheet_button("add"))  # Done: the sheet was still there
        self.settle()
        self.assertTrue(self.differs(done, self.screenshot("closed")), "the sheet was gone before Done")

    def test_import_without_a_window(self):
        run = lambda *args: subprocess.run([APP, "--store", self.store, "--calendar-access", "granted", *args],
                                           env=self.env, capture_output=True, text=True, timeout=60)
        r = run("--import", self.file, "--calendar", "Home")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)  # Home holds events only: no place for the task
        self.assertIn("holds no tasks", r.stderr)
        r = run("--import", self.file)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(len(lines), 4, r.stdout)
        self.assertIn("added: Planning meeting (2026-12-17 14:00) in home", lines)
        self.assertIn("updated: Lunch with Anna and Bo (2026-12-16 12:30) in home", lines)
        self.assertIn("added: Buy gifts (2026-12-18) in lists", lines)
        self.assertIn("invitation", r.stderr)
        self.assertEqual(len(ics_files(self.store)), 5)
        again = run("--import", self.file)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertTrue(all(line.startswith("unchanged: ") for line in again.stdout.splitlines()), again.stdout)
        self.assertEqual(len(ics_files(self.store)), 5)
        for args, message in ((["--import", os.path.join(self.tmp, "missing.ics")], "cannot import"),
                              (["--import", self.file, "--calendar", "Nowhere"], 'no calendar "Nowhere"')):
            r = run(*args)
            self.assertEqual(r.returncode, 1, args)
            self.assertIn(message, r.stderr)
            self.assertEqual(r.stdout, "")
