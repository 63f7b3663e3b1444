"""Files whose rules or zones the calendar library would take minutes over: an hourly rule from the year
1013 that never matches, a series in the year 4052 in a zone only its file describes, an hourly rule
that matches one hour a year, and a monthly one on a sixth Monday. The week shows at once, with the
events that do fall in it."""

from harness import PlannerTestCase, hue_pixels, make_calendar, write_calendar_item, write_event

CUSTOM_ZONE = (
    "BEGIN:VTIMEZONE\r\nTZID:Customized Time Zone\r\n"
    "BEGIN:STANDARD\r\nDTSTART:16010101T030000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n")


class CostlyRules(PlannerTestCase):

    def setUp(self):
        super().setUp()
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        write_event(work, "standup", "Standup", "20261216T090000", "20261216T093000")
        odd = make_calendar(self.store, "odd", "Odd", "#C62828")
        write_calendar_item(odd, "never", "VEVENT", (
            "DTSTART;VALUE=DATE:10130101\r\nRRULE:FREQ=HOURLY;BYDAY=-5SU;BYMONTH=3\r\nSUMMARY:Never\r\n"))
        write_calendar_item(odd, "yearly-hour", "VEVENT", (
            "DTSTART:20001216T140000\r\nDTEND:20001216T150000\r\n"
            "RRULE:FREQ=HOURLY;BYMONTH=12;BYMONTHDAY=16;BYHOUR=14\r\nSUMMARY:Once a year\r\n"))
        write_calendar_item(odd, "sixth-monday", "VEVENT", (
            "DTSTART:20261217T080000\r\nRRULE:FREQ=MONTHLY;BYDAY=6MO\r\nSUMMARY:Sixth Monday\r\n"))
        path = write_calendar_item(odd, "far", "VEVENT", (
            "DTSTART;TZID=\"Customized Time Zone\":40520610T100000\r\nRRULE:FREQ=DAILY\r\nSUMMARY:Far\r\n"))
        # The zone goes before the event, as Outlook writes it.
        with open(path, newline="") as f:
            text = f.read()
        with open(path, "w", newline="") as f:
            f.write(text.replace("BEGIN:VEVENT", CUSTOM_ZONE + "BEGIN:VEVENT", 1))

    def test_the_week_shows_at_once_with_its_events(self):
        self.start_app()
        # The plain event and the odd calendar's show without waiting for the costly files.
        shown = self.wait_for("the week's events", lambda: (
            lambda s: s if hue_pixels(s, "green") > 0 and hue_pixels(s, "red") > 0 else None)(self.screenshot()))
        self.screenshot("week")
        self.assertGreater(hue_pixels(shown, "green"), 0)
        self.assertGreater(hue_pixels(shown, "red"), 0)
        w, h = self.geometry()[2:]
        wednesday = (0, int(h * 0.72), w // 2, h)
        thursday = (w // 2, int(h * 0.1), w, int(h * 0.4))
        self.assertGreater(hue_pixels(shown, "red", wednesday), 0, "the once-a-year hour is missing")
        # The sixth Monday is its first day alone, on Thursday.
        self.assertGreater(hue_pixels(shown, "red", thursday), 0, "the sixth Monday's first day is missing")
        self.assertIsNone(self.app.poll(), "the planner exited")
        # A year ahead (Shift turns fifty-two weeks) the once-a-year hour shows again, as soon.
        self.key("shift+Right")
        self.wait_for("next year's hour", lambda: hue_pixels(self.screenshot(), "red") > 0)
        later = self.screenshot("next-year")
        # 16 December 2027 is a Thursday.
        self.assertGreater(hue_pixels(later, "red", thursday), 0)
