"""Repeating events as a calendar user expects: changing or deleting an occurrence asks whether for
this event only or for the future ones, End Repeat ends a new series, and a rule written by another
program is named in words. Every outcome is checked with khal's listing of the same files."""

import os
import shutil
import subprocess
import time
import unittest

from harness import PlannerTestCase, ics_files, make_calendar, read, write_calendar_item

KHAL = shutil.which("khal")
TESSERACT = shutil.which("tesseract")


def rows_of(img, match, box):
    """Lines of matching pixels in box, split where a row gap of 6 or more appears: (x0, x1, y0, y1)."""
    x0, y0, x1, y1 = box
    px = img.load()
    lines = []
    for y in range(y0, y1):
        xs = [x for x in range(x0, x1) if match(px[x, y])]
        if not xs:
            continue
        if lines and y - lines[-1][3] < 6:
            a, b, c, _ = lines[-1]
            lines[-1] = (min(a, xs[0]), max(b, xs[-1]), c, y)
        else:
            lines.append((xs[0], xs[-1], y, y))
    return lines


def is_blue(c):
    return c[2] > 200 and c[0] < 60 and c[1] < 150


def is_red(c):
    return c[0] > 200 and c[1] < 90 and c[2] < 90


def zoned(day, hour):
    return f"TZID=Europe/Berlin:{day}T{hour:02d}0000"


class SeriesSpans(PlannerTestCase):
    """A weekly "Team standup" on Mondays at 10:00 Berlin time; the shown week is 14-20 December 2026."""

    first_day = "20261207"  # a week before the shown Monday: the shown one is a later occurrence

    def setUp(self):
        super().setUp()
        if not KHAL:
            self.skipTest("khal is not installed (scripts/setup.sh installs it)")
        self.work = make_calendar(self.store, "work", "Work", "#2E7D32")
        self.series = write_calendar_item(
            self.work, "standup", "VEVENT",
            f"DTSTART;{zoned(self.first_day, 10)}\r\nDTEND;{zoned(self.first_day, 11)}\r\n"
            "SUMMARY:Team standup\r\nRRULE:FREQ=WEEKLY\r\n")
        self.write_khal_config()
        self.start_app()

    def write_khal_config(self):
        with open(os.path.join(self.tmp, "khal.conf"), "w") as f:
            f.write(f"[calendars]\n[[work]]\npath = {self.work}\ntype = calendar\n[locale]\n"
                    "timeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                    "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n"
                    "local_timezone = Europe/Berlin\ndefault_timezone = Europe/Berlin\n"
                    f"[sqlite]\npath = {os.path.join(self.tmp, 'khal.db')}\n")

    def khal(self):
        r = subprocess.run([KHAL, "-c", os.path.join(self.tmp, "khal.conf"), "list", "--format", "{start} {title}",
                            "2026-11-30", "35d"], env=dict(self.env, LANG="C.UTF-8", LC_ALL="C.UTF-8"),
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return [line for line in r.stdout.splitlines() if line[:4] == "2026" or line[:4] == "2027"]

    def open_monday(self):
        w, h = self.geometry()[2:]
        before = self.screenshot()
        self.click(w * 0.1, h * 0.17)  # Monday's entry: the first line of the upper box of the left page
        viewer = self.screenshot("viewer")
        self.assertTrue(self.differs(before, viewer), "the entry did not open")
        return viewer

    def sheet_choice(self, before, match, index):
        """Clicks the index-th line of text in the colour `match` that the sheet added."""
        sheet = self.screenshot("question")
        w, h = sheet.size
        old = rows_of(before, match, (0, 0, w, h))
        new = [r for r in rows_of(sheet, match, (0, 0, w, h)) if r not in old]
        self.assertGreater(len(new), index, f"the question shows {len(new)} such answers")
        x0, x1, y0, y1 = new[index]
        self.click((x0 + x1) / 2, (y0 + y1) / 2)

    def edit_title(self, viewer, title):
        w, h = viewer.size
        bar = rows_of(viewer, is_blue, (0, 0, w, h // 3))
        self.assertTrue(bar, "no bar buttons")
        # Edit is the blue text left of Done in the viewer's bar.
        px = viewer.load()
        y = (bar[0][2] + bar[0][3]) // 2
        xs = [x for x in range(0, w) if any(is_blue(px[x, yy]) for yy in range(bar[0][2], bar[0][3] + 1))]
        groups = []
        for x in xs:
            if groups and x - groups[-1][1] < 12:
                groups[-1][1] = x
            else:
                groups.append([x, x])
        self.assertGreaterEqual(len(groups), 2, "no Edit button")
        edit = groups[-2]
        self.click((edit[0] + edit[1]) / 2, y)
        editor = self.screenshot("editor")
        self.key("ctrl+a")
        self.type(title)
        self.key("ctrl+Return")  # Done: the question comes
        return editor

    def delete(self, viewer, index):
        w, h = viewer.size
        reds = rows_of(viewer, is_red, (0, 0, w, h))
        self.assertTrue(reds, "no Delete Event row")
        x0, x1, y0, y1 = reds[-1]
        self.click((x0 + x1) / 2, (y0 + y1) / 2)
        self.sheet_choice(viewer, is_red, index)

    def test_save_for_future_events_from_a_later_occurrence_starts_a_new_series(self):
        viewer = self.open_monday()
        editor = self.edit_title(viewer, "Team sync")
        self.sheet_choice(editor, is_blue, 1)  # Save for Future Events
        self.wait_for("a second file", lambda: len(ics_files(self.store)) == 2)
        self.key("Escape")
        self.screenshot("after")
        listed = self.khal()
        self.assertIn("2026-12-07 10:00 Team standup", listed)
        self.assertIn("2026-12-14 10:00 Team sync", listed)
        self.assertIn("2026-12-21 10:00 Team sync", listed)
        self.assertNotIn("2026-12-14 10:00 Team standup", listed)
        self.assertIn("UNTIL=20261214T085959Z", read(self.series))

    def test_save_for_this_event_only_changes_one_week(self):
        viewer = self.open_monday()
        editor = self.edit_title(viewer, "Team sync")
        self.sheet_choice(editor, is_blue, 0)  # Save for This Event Only
        self.wait_for("an override", lambda: "RECURRENCE-ID" in read(self.series))
        listed = self.khal()
        self.assertIn("2026-12-14 10:00 Team sync", listed)
        self.assertIn("2026-12-21 10:00 Team standup", listed)
        self.assertEqual(len(ics_files(self.store)), 1)

    def test_delete_all_future_events_from_a_later_occurrence_ends_the_series(self):
        self.delete(self.open_monday(), 1)  # Delete All Future Events
        self.wait_for("an end", lambda: "UNTIL=" in read(self.series))
        self.screenshot("after")
        listed = self.khal()
        self.assertEqual(listed, ["2026-12-07 10:00 Team standup"])


class SeriesSpansFromTheFirst(SeriesSpans):
    first_day = "20261214"  # the shown Monday is the first occurrence

    test_save_for_future_events_from_a_later_occurrence_starts_a_new_series = None
    test_delete_all_future_events_from_a_later_occurrence_ends_the_series = None
    test_save_for_this_event_only_changes_one_week = None

    def test_save_for_future_events_from_the_first_occurrence_renames_the_series(self):
        viewer = self.open_monday()
        editor = self.edit_title(viewer, "Team sync")
        self.sheet_choice(editor, is_blue, 1)
        self.wait_for("the new title", lambda: "SUMMARY:Team sync" in read(self.series))
        self.assertEqual(len(ics_files(self.store)), 1)
        listed = self.khal()
        self.assertEqual([l for l in listed if "Team" in l][:3],
                         ["2026-12-14 10:00 Team sync", "2026-12-21 10:00 Team sync", "2026-12-28 10:00 Team sync"])

    def test_delete_all_future_events_from_the_first_occurrence_removes_the_series(self):
        self.delete(self.open_monday(), 1)
        self.wait_for("the file to go", lambda: not os.path.exists(self.series))
        self.assertEqual(self.khal(), [])


class EndRepeatAndWords(PlannerTestCase):
    """A new weekly series given an end in the editor; a rule as Thunderbird writes it, in words."""

    def setUp(self):
        super().setUp()
        self.work = make_calendar(self.store, "work", "Work", "#2E7D32")
        write_calendar_item(self.work, "yoga", "VEVENT",
                            f"DTSTART;{zoned('20261214', 18)}\r\nDTEND;{zoned('20261214', 19)}\r\n"
                            "SUMMARY:Yoga\r\nRRULE:FREQ=WEEKLY;BYDAY=MO\r\n")
        SeriesSpans.write_khal_config(self)
        self.start_app()

    def words(self, img, box):
        crop = img.crop(box)
        crop = crop.resize((crop.width * 2, crop.height * 2))
        path = os.path.join(self.tmp, "ocr.png")
        crop.save(path)
        r = subprocess.run([TESSERACT, path, "-", "--psm", "6"], capture_output=True, text=True, timeout=60)
        return " ".join(r.stdout.split())

    def find_words(self, img, label):
        """Boxes (x, y, w, h) of the words OCR reads as `label`, top to bottom."""
        path = os.path.join(self.tmp, "rows.png")
        img.save(path)
        r = subprocess.run([TESSERACT, path, "-", "--psm", "11", "tsv"], capture_output=True, text=True, timeout=60)
        found = []
        for line in r.stdout.splitlines()[1:]:
            f = line.split("\t")
            if len(f) == 12 and f[11].strip() == label:
                found.append(tuple(map(int, f[6:10])))
        return sorted(found, key=lambda b: b[1])

    def click_text_row(self, img, label, index=0, rows_below=0):
        """Clicks the index-th word read as `label` (or the wheel row rows_below under it)."""
        found = self.find_words(img, label)
        self.assertGreater(len(found), index, f"no {label!r} on screen")
        x, y, bw, bh = found[index]
        self.click(x + bw / 2, y + bh / 2 + rows_below * 32)

    @unittest.skipUnless(TESSERACT, "tesseract is not installed (Debian package tesseract-ocr)")
    def test_a_rule_written_elsewhere_is_named_in_words(self):
        w, h = self.geometry()[2:]
        self.click(w * 0.1, h * 0.17)
        viewer = self.screenshot("viewer")
        text = self.words(viewer, (140, 60, 545, 200))
        self.assertIn("Weekly on Monday", text)
        self.assertNotIn("Custom", text)
        # The editor names it so too, and keeps it as written when something else changes.
        self.click_text_row(viewer, "Edit")
        editor = self.screenshot("editor")
        self.assertIn("Weekly on Monday", self.words(editor, (0, 0) + editor.size))
        self.key("ctrl+a")
        self.type("Yoga, mat")
        shown = self.screenshot()
        self.key("ctrl+Return")
        sheet = self.screenshot("question")
        answers = [r for r in rows_of(sheet, is_blue, (0, 0) + sheet.size) if r not in rows_of(shown, is_blue, (0, 0) + shown.size)]
        self.assertGreaterEqual(len(answers), 2, "no question for a repeating event")
        x0, x1, y0, y1 = answers[1]  # Save for Future Events: the first occurrence, so the whole series
        self.click((x0 + x1) / 2, (y0 + y1) / 2)
        path = os.path.join(self.work, "yoga.ics")
        self.wait_for("the new title", lambda: "SUMMARY:Yoga\\, mat" in read(path))
        self.assertIn("RRULE:FREQ=WEEKLY;BYDAY=MO\n", read(path))  # kept as written

    def test_end_repeat_on_a_date_ends_a_new_series(self):
        w, h = self.geometry()[2:]
        self.long_press(w * 0.2, h * 0.5)  # Tuesday's box: a new event at the next full hour
        self.type("Course")
        editor = self.screenshot("editor")
        self.click_text_row(editor, "Repeat")
        # The wheel's selected None (under the row's value), and Every Week two rows under it.
        self.click_text_row(self.screenshot("repeat-wheel"), "None", index=1, rows_below=2)
        self.click_text_row(self.screenshot("weekly"), "End")  # End Repeat
        self.click_text_row(self.screenshot("end-wheel"), "Never", index=1, rows_below=1)  # On Date
        self.scroll(w * 0.3, h * 0.6, 5, notches=4)  # the day picker's last weeks into view
        self.click_text_row(self.screenshot("end-date"), "29")  # Tuesday, 29 December: the last day
        self.screenshot("end-chosen")
        self.key("ctrl+Return")  # Add
        files = self.wait_for("the new series", lambda: [f for f in ics_files(self.store) if "Course" in read(f)])
        text = read(files[0])
        # The day is inclusive: its end in Berlin's winter time, in UTC as a zoned start asks.
        self.assertIn("RRULE:FREQ=WEEKLY;UNTIL=20261229T225959Z", text)
        self.assertIn("DTSTART;TZID=Europe/Berlin:20261215T110000", text)
        if KHAL:
            listed = [l for l in SeriesSpans.khal(self) if "Course" in l]
            self.assertEqual(listed, ["2026-12-15 11:00 Course", "2026-12-22 11:00 Course", "2026-12-29 11:00 Course"])
