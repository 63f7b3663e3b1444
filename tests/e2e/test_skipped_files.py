"""Files the store leaves out are told in Settings: a line in the Calendars group counts them and opens their list,
each file with its calendar and why; a file removed leaves the list and the count. In English and in German."""

import os

from harness import PlannerTestCase, make_calendar, write_event


def is_blue(c):
    r, g, b = c[:3]
    return b > 200 and r < 80 and g < 160


class SkippedFiles(PlannerTestCase):

    lang = ("en_GB.UTF-8", "en")

    def setUp(self):
        super().setUp()
        self.env["LANG"], self.env["LANGUAGE"] = self.lang
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        write_event(work, "standup", "Stand-up", "20261216T090000", "20261216T093000")
        # One item with a 10 MB description: larger than an item may be.
        write_event(work, "huge", "Huge", "20261216T110000", "20261216T120000",
                    extra="DESCRIPTION:" + "x" * (10 << 20) + "\r\n")
        home = make_calendar(self.store, "home", "Home", "#C62828")
        events = "".join(f"BEGIN:VEVENT\r\nUID:export-{i}\r\nDTSTAMP:20260101T000000Z\r\n"
                         f"DTSTART:20261217T{8 + i % 10:02d}0000\r\nSUMMARY:Exported {i}\r\nEND:VEVENT\r\n"
                         for i in range(1000))
        self.export = os.path.join(home, "export.ics")
        with open(self.export, "w", newline="") as f:
            f.write(f"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//e2e//EN\r\n{events}END:VCALENDAR\r\n")
        self.start_app()

    def open_settings_at_the_calendars(self):
        w = self.geometry()[2]
        self.key("space")  # the menu bar
        bar = self.screenshot("bar")
        px = bar.load()
        self.gear = next(x for x in range(w // 2, w) if any(sum(px[x, y]) > 600 for y in range(10, 34))) + 10
        self.click(self.gear, 22)
        self.column = self.gear - 23
        self.scroll(self.column, 400, 5, notches=15)  # the Calendars group is near the end

    def blue_rows(self, img):
        """The lines of tinted (blue) text in the popover below its bar: button rows (the steppers' small
        signs and descenders joined or left out)."""
        px = img.load()
        bands, top = [], None
        for y in range(100, img.size[1]):
            blue = sum(1 for x in range(self.gear - 180, self.gear + 180) if is_blue(px[x, y]))
            if blue > 2 and top is None:
                top = y
            elif blue <= 2 and top is not None:
                if bands and top - bands[-1][1] < 4:
                    top = bands.pop()[0]
                bands.append((top, y))
                top = None
        return [b for b in bands if b[1] - b[0] >= 8]

    def file_rows(self, img):
        """The white rows of the list (each a file), found as white runs across the popover's column."""
        px = img.load()
        rows, top = [], None
        for y in range(60, img.size[1]):
            white = px[self.gear - 170, y] == (255, 255, 255) and px[self.gear + 170, y] == (255, 255, 255)
            if white and top is None:
                top = y
            elif not white and top is not None:
                if y - top > 30:
                    rows.append((top, y))
                top = None
        return rows

    def test_the_line_opens_the_list_which_follows_the_store(self):
        self.open_settings_at_the_calendars()
        settings = self.screenshot("settings")
        line = self.blue_rows(settings)
        self.assertEqual(len(line), 1, f"one tinted line expected (no sync set up): {line}")
        self.click(self.column, (line[0][0] + line[0][1]) // 2)
        listed = self.screenshot("list")
        self.assertTrue(self.differs(settings, listed), "the line did not open the list")
        self.assertEqual(len(self.file_rows(listed)), 2, self.file_rows(listed))

        os.remove(self.export)  # handled elsewhere: it leaves the list
        self.wait_for("the export to leave the list", lambda: len(self.file_rows(self.screenshot())) == 1)
        self.settle()
        self.screenshot("list-after-removal")

        self.key("Escape")  # back to the settings
        back = self.screenshot("settings-after-removal")
        line_after = self.blue_rows(back)
        self.assertEqual(len(line_after), 1)
        box = (self.gear - 180, line_after[0][0] - 4, self.gear + 180, line_after[0][1] + 4)
        self.assertTrue(self.differs(settings.crop(box), back.crop(box), threshold=0.001)
                        or line_after != line, "the count did not change")
        self.assertIn("skipped", self.log_text())  # what it said on standard error all along

    def test_an_export_in_the_list_opens_the_import_sheet(self):
        self.open_settings_at_the_calendars()
        settings = self.screenshot("settings-for-import")
        line = self.blue_rows(settings)
        self.click(self.column, (line[0][0] + line[0][1]) // 2)
        listed = self.screenshot("list-for-import")
        rows = self.file_rows(listed)
        self.assertEqual(len(rows), 2, rows)
        self.click(self.column, (rows[0][0] + rows[0][1]) // 2)  # the export comes first
        sheet = self.screenshot("import-sheet")
        self.assertTrue(self.differs(listed, sheet), "the export did not open the import sheet")
        home = os.path.dirname(self.export)
        self.key("ctrl+Return")  # Add
        self.wait_for("the export's items as files of their own",
                      lambda: len([f for f in os.listdir(home) if f.endswith(".ics")]) == 1001, timeout=30)
        self.screenshot("imported")


class SkippedFilesGerman(SkippedFiles):

    lang = ("de_DE.UTF-8", "de")

    def screenshot(self, name=None):
        return super().screenshot(name and "de-" + name)
