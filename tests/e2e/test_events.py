"""Viewing, editing and deleting events, and deleting one occurrence of a series."""

import os
import time

from harness import PlannerTestCase, make_calendar, read, write_event
from test_series_spans import rows_of


def clusters(img, match, box):
    """Groups of matching pixels in box, split where a column gap of 12 or more appears: (x0, x1, y0, y1)."""
    x0, y0, x1, y1 = box
    px = img.load()
    cols = {}
    for x in range(x0, x1):
        for y in range(y0, y1):
            if match(px[x, y]):
                lo, hi = cols.get(x, (y, y))
                cols[x] = (min(lo, y), max(hi, y))
    out = []
    for x in sorted(cols):
        lo, hi = cols[x]
        if out and x - out[-1][1] < 12:
            a, _, b, c = out[-1]
            out[-1] = (a, x, min(b, lo), max(c, hi))
        else:
            out.append((x, x, lo, hi))
    return out


def is_blue(c):
    return c[2] > 200 and c[0] < 60 and c[1] < 150


def is_red(c):
    return c[0] > 200 and c[1] < 90 and c[2] < 90


class Events(PlannerTestCase):

    def setUp(self):
        super().setUp()
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        self.single = write_event(work, "lunch", "Lunch with Anna", "20261216T123000", "20261216T133000")
        self.series = write_event(work, "standup", "Team standup", "20261214T090000", "20261214T091500",
                                  extra="RRULE:FREQ=DAILY;COUNT=5\r\n")
        self.start_app()

    def click_cluster(self, c):
        self.click((c[0] + c[1]) / 2, (c[2] + c[3]) / 2)

    def open_entry(self, x, y):
        before = self.screenshot()
        self.click(x, y)
        viewer = self.screenshot("viewer")
        self.assertTrue(self.differs(before, viewer), "the entry did not open")
        return viewer

    def bar_buttons(self, img):
        w, h = img.size
        found = clusters(img, is_blue, (0, 0, w, h // 3))
        self.assertTrue(found, "no bar buttons")
        top = min(c[2] for c in found)
        return [c for c in found if c[2] < top + 12]

    def test_edit_the_title_through_the_viewer(self):
        w, h = self.geometry()[2:]
        # Wednesday (the lower box of the left page): the standup, then the lunch.
        viewer = self.open_entry(w * 0.12, h * 0.778)
        edit, done = self.bar_buttons(viewer)[-2:]
        self.click_cluster(edit)
        self.screenshot("editor")
        self.key("ctrl+a")
        self.type("Lunch with Anna and Bo")
        self.key("ctrl+Return")  # Done
        self.wait_for("the new title on disk", lambda: "SUMMARY:Lunch with Anna and Bo" in read(self.single))
        self.key("Escape")  # closes the viewer
        self.screenshot("after")

    def test_delete_a_single_event(self):
        w, h = self.geometry()[2:]
        viewer = self.open_entry(w * 0.12, h * 0.778)
        reds = clusters(viewer, is_red, (0, 0) + viewer.size)
        self.assertTrue(reds, "no Delete Event row")
        self.click_cluster(reds[-1])
        sheet = self.screenshot("confirm")
        # The confirmation's destructive button is red too; the newest red text is the sheet's.
        choices = [c for c in clusters(sheet, is_red, (0, 0) + sheet.size) if c not in reds]
        self.assertTrue(choices, "no confirmation")
        self.click_cluster(choices[-1])
        self.wait_for("the file to go", lambda: not os.path.exists(self.single))

    def test_delete_one_occurrence_of_a_series(self):
        w, h = self.geometry()[2:]
        viewer = self.open_entry(w * 0.12, h * 0.755)  # Wednesday's standup
        reds = clusters(viewer, is_red, (0, 0) + viewer.size)
        self.click_cluster(reds[-1])
        sheet = self.screenshot("confirm")
        # The question's answers stand one above the other: Delete This Event Only is the first.
        choices = [r for r in rows_of(sheet, is_red, (0, 0) + sheet.size) if r not in rows_of(viewer, is_red, (0, 0) + viewer.size)]
        self.assertEqual(len(choices), 2, "no question for a repeating event")
        self.click_cluster(choices[0])
        self.wait_for("an EXDATE for Wednesday", lambda: "EXDATE" in read(self.series) and "20261216" in read(self.series))
        self.assertTrue(os.path.exists(self.series))
        time.sleep(0.3)
        self.assertIn("RRULE:FREQ=DAILY;COUNT=5", read(self.series))


class SeriesWithABareEndLine(PlannerTestCase):
    """A series whose file has a line that is only "END" (left by a broken writer): editing one of its
    occurrences saves that occurrence after the series, and the week shows it with the rest."""

    open_entry = Events.open_entry
    bar_buttons = Events.bar_buttons
    click_cluster = Events.click_cluster

    def setUp(self):
        super().setUp()
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        write_event(work, "lunch", "Lunch with Anna", "20261216T123000", "20261216T133000")
        self.series = write_event(work, "standup", "Team standup", "20261214T090000", "20261214T091500",
                                  extra="RRULE:FREQ=DAILY;COUNT=5\r\nEND\r\n")
        self.start_app()

    def test_editing_one_occurrence_keeps_it_outside_the_series(self):
        w, h = self.geometry()[2:]
        viewer = self.open_entry(w * 0.12, h * 0.755)  # Wednesday's standup
        edit, done = self.bar_buttons(viewer)[-2:]
        self.click_cluster(edit)
        self.key("ctrl+a")
        self.type("Standup moved")
        editor = self.screenshot("editor")
        self.key("ctrl+Return")  # Done asks: this event only, or the future ones too
        sheet = self.screenshot("question")
        answers = [r for r in rows_of(sheet, is_blue, (0, 0) + sheet.size) if r not in rows_of(editor, is_blue, (0, 0) + editor.size)]
        self.assertGreaterEqual(len(answers), 2, "no question for a repeating event")
        self.click_cluster(answers[0])  # Save for This Event Only
        self.wait_for("the changed occurrence on disk", lambda: "SUMMARY:Standup moved" in read(self.series))
        text = read(self.series)
        self.assertLess(text.index("END:VEVENT"), text.index("RECURRENCE-ID"), text)
        self.assertEqual(text.count("RRULE:FREQ=DAILY;COUNT=5"), 1, text)
        self.key("Escape")  # closes the viewer
        self.settle()
        week = self.screenshot("after")
        # Monday's standup is still there, and Wednesday's entry changed.
        self.assertTrue(self.differs(viewer, week), "the week did not come back")
        monday = (0, int(h * 0.12), w // 2, int(h * 0.3))
        self.assertGreater(sum(1 for c in week.crop(monday).getdata() if c[1] > c[0] + 50 and c[1] > c[2] + 50), 0,
                           "Monday's standup is gone")
