"""An alarm rings as a desktop notification; its click brings the planner to the event's day, viewer open."""

import json
import os
import subprocess
import time

import dbus

from harness import PlannerTestCase, make_calendar, read, write_event

BUS_NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class AlarmNotification(PlannerTestCase):

    def setUp(self):
        super().setUp()
        # A session bus of the test's own, with a notification server that records every call.
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, text=True)
        address = self.bus.stdout.readline().strip()
        self.addCleanup(self._stop, self.bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        self.mock = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--session", "-t", "notification_daemon"],
                                     env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self._stop, self.mock)
        bus = dbus.bus.BusConnection(address)
        for _ in range(100):
            if bus.name_has_owner(BUS_NAME):
                break
            time.sleep(0.05)
        self.server = dbus.Interface(bus.get_object(BUS_NAME, PATH), "org.freedesktop.DBus.Mock")

    @staticmethod
    def _stop(proc):
        if proc.poll() is None:
            proc.terminate()
            proc.wait(10)

    def notifications(self):
        return [(i + 1, str(args[3]), str(args[4])) for i, (_, args) in enumerate(self.server.GetMethodCalls("Notify"))]

    def test_the_planner_starts_the_notifier_and_a_click_opens_the_event_on_its_day(self):
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        # Next Tuesday; its alarm rings two seconds after the planner's clock starts (10:00 in Berlin).
        write_event(work, "dentist", "Dentist", "20261222T100000", "20261222T110000",
                    extra="LOCATION:Main Street 4\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\n"
                          "TRIGGER;VALUE=DATE-TIME:20261216T090002Z\r\nEND:VALARM\r\n")
        self.start_app()
        self.wait_for("the notification", lambda: len(self.notifications()) == 1, timeout=15)
        nid, summary, body = self.notifications()[0]
        self.assertEqual(summary, "Dentist")
        self.assertIn("Tue, 22 Dec, 10:00–11:00, in 6 days", body)
        self.assertIn("Main Street 4", body)
        before = self.screenshot("this-week")

        # The user clicks the notification: the notifier hands the event's URL to the running planner.
        self.server.EmitSignal(BUS_NAME, "ActionInvoked", "us", [dbus.UInt32(nid), "default"])
        self.wait_for("the viewer on the event's day",
                      lambda: self.differs(before, self.screenshot(), threshold=0.05), timeout=10)
        self.settle()
        shot = self.screenshot("event-day-viewer")
        self.assertTrue(self.differs(before, shot, threshold=0.05))
        self.assertEqual(self.top_window(), self.window)
        state_file = os.path.join(self.env["XDG_STATE_HOME"], "quillmark", "alarms.json")
        self.wait_for("dismissed", lambda: "dismissed" in read(state_file))
        entries = json.loads(read(state_file))["alarms"]
        self.assertEqual([e["state"] for e in entries.values()], ["dismissed"])
        self.assertIsNone(self.app.poll(), "the running planner took the click")

    def test_alerts_switched_off_in_the_settings_ring_nothing(self):
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        # Due eight seconds after the planner's clock starts, by which time the switch is off.
        write_event(work, "later", "Later", "20261216T120000", "20261216T130000",
                    extra="BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\n"
                          "TRIGGER;VALUE=DATE-TIME:20261216T090008Z\r\nEND:VALARM\r\n")
        self.start_app()
        self.key("space")  # the menu bar, then its gear
        w = self.geometry()[2]
        px = self.screenshot("bar").load()
        gear = next(x for x in range(w // 2, w) if any(sum(px[x, y]) > 600 for y in range(10, 34))) + 10
        self.click(gear, 22)
        shot = self.screenshot("settings")
        # The Alerts switch is the only green one (on by default).
        green = [(x, y) for y in range(60, shot.size[1], 2) for x in range(gear - 200, min(w, gear + 200), 2)
                 if (lambda c: c[1] > 170 and c[0] < 90 and c[2] < 120)(shot.getpixel((x, y)))]
        self.assertTrue(green, "no switch that is on")
        x = sum(p[0] for p in green) // len(green)
        y = sum(p[1] for p in green) // len(green)
        self.click(x, y)
        self.wait_for("Alerts off in the settings file", lambda: self.defaults().get("pref_alertsEnabled") is False)
        self.screenshot("alerts-off")
        time.sleep(8)
        self.assertEqual(self.notifications(), [], "an alert rang with Alerts off")

