"""What arrives from a server while the planner is open: an event deleted elsewhere during an edit is
saved again only when the user says so, whole; a calendar that is new since the selection was stored shows."""

import glob
import json
import os
import shutil

from harness import PlannerTestCase, hue_pixels, make_calendar, read, write_calendar_item, write_event


class DeletedElsewhere(PlannerTestCase):

    def setUp(self):
        super().setUp()
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        # Wednesday 12:30 to 13:30 in Berlin, written in New York's zone by another program.
        self.path = write_calendar_item(work, "lunch-42@example.org", "VEVENT", (
            "DTSTART;TZID=America/New_York:20261216T063000\r\n"
            "DTEND;TZID=America/New_York:20261216T073000\r\n"
            "SUMMARY:Lunch with Anna\r\n"
            "ORGANIZER;CN=Anna:mailto:anna@example.org\r\n"
            "ATTENDEE;PARTSTAT=ACCEPTED:mailto:bo@example.org\r\n"
            "CATEGORIES:Food,Friends\r\n"
            "X-SERVER-ETAG-HINT:17\r\n"
            "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;RELATED=END:-PT5M\r\nDESCRIPTION:Ends\r\nEND:VALARM\r\n"))
        self.original = read(self.path)
        self.start_app()

    def test_saving_after_a_deletion_elsewhere_asks_and_brings_it_back_whole(self):
        w, h = self.geometry()[2:]
        before = self.screenshot()
        self.click(w * 0.12, h * 0.753)  # the lunch: the first entry of Wednesday (the lower box of the left page)
        viewer = self.screenshot("viewer")
        self.assertTrue(self.differs(before, viewer), "the entry did not open")
        # Edit: the second last blue button of the bar.
        from test_events import clusters, is_blue
        found = clusters(viewer, is_blue, (0, 0, w, h // 3))
        top = min(c[2] for c in found)
        edit = [c for c in found if c[2] < top + 12][-2]
        self.click((edit[0] + edit[1]) / 2, (edit[2] + edit[3]) / 2)
        self.screenshot("editor")
        os.remove(self.path)  # a sync brings the server's deletion meanwhile
        self.key("ctrl+a")
        self.type("Lunch with Anna and Bo")
        editor = self.screenshot("editor-typed")
        self.key("ctrl+Return")  # Done
        asked = self.wait_for("the question", lambda: (lambda s: s if self.differs(editor, s) else None)(self.screenshot()))
        self.screenshot("asked")
        self.assertFalse(os.path.exists(self.path), "saved again without asking")
        self.key("Return")  # Save Again, the preferred answer
        self.wait_for("the event back on disk", lambda: os.path.exists(self.path))
        text = read(self.path)
        for kept in ("UID:lunch-42@example.org", "ORGANIZER;CN=Anna:mailto:anna@example.org",
                     "ATTENDEE;PARTSTAT=ACCEPTED:mailto:bo@example.org", "CATEGORIES:Food,Friends",
                     "X-SERVER-ETAG-HINT:17", "TRIGGER;RELATED=END:-PT5M",
                     "DTSTART;TZID=America/New_York:20261216T063000", "SUMMARY:Lunch with Anna and Bo"):
            self.assertIn(kept, text)
        self.assertEqual(len(glob.glob(os.path.join(self.store, "work", "*.ics"))), 1)
        self.key("Escape")  # closes the viewer
        self.screenshot("after")


class NewCalendarShows(PlannerTestCase):

    def setUp(self):
        super().setUp()
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        family = make_calendar(self.store, "family", "Family", "#C62828")
        write_event(work, "standup", "Team standup", "20261216T090000", "20261216T091500")
        write_event(family, "dinner", "Family dinner", "20261216T180000", "20261216T200000")

    def write_selection(self, selection):
        group = os.path.join(self.config_dir, "group")
        os.makedirs(group, exist_ok=True)
        with open(os.path.join(group, "group.quillmark.json"), "w") as f:
            json.dump(selection, f)

    def arrive(self, name, title, color):
        # As vdirsyncer brings a new collection: the folder is made elsewhere and moved in whole.
        staging = os.path.join(self.tmp, "incoming", name)
        write_event(make_calendar(os.path.dirname(staging), name, title, color), "review", "Team review",
                    "20261217T110000", "20261217T120000")
        shutil.move(staging, os.path.join(self.store, name))

    def check_shows(self, shot_name):
        shown = self.wait_for("the new calendar's event", lambda: (
            lambda s: s if hue_pixels(s, "blue") > 0 else None)(self.screenshot()), timeout=10)
        self.screenshot(shot_name)
        self.assertEqual(hue_pixels(shown, "red"), 0, "the hidden calendar came back")
        self.assertGreater(hue_pixels(shown, "green"), 0)

    def test_a_calendar_new_since_the_selection_shows_and_the_hidden_one_stays_hidden(self):
        self.write_selection({"selected_calendars": ["work"], "selected_calendars_names": ["Work"],
                              "selected_calendars_known": ["work", "family"]})
        before = json.load(open(os.path.join(self.config_dir, "group", "group.quillmark.json")))
        self.start_app()
        spread = self.screenshot("spread")
        self.assertEqual(hue_pixels(spread, "red"), 0)
        self.assertEqual(hue_pixels(spread, "blue"), 0)
        self.arrive("team", "Team", "#1565C0")
        self.check_shows("new-calendar")
        after = json.load(open(os.path.join(self.config_dir, "group", "group.quillmark.json")))
        self.assertEqual(after["selected_calendars"], before["selected_calendars"], "the selection was rewritten")

    def test_an_older_selection_file_shows_calendars_that_arrive_after_its_first_read(self):
        self.write_selection({"selected_calendars": ["work"], "selected_calendars_names": ["Work"]})
        self.start_app()
        self.arrive("team", "Team", "#1565C0")
        self.check_shows("new-calendar-older-file")
