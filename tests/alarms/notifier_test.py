#!/usr/bin/python3
"""quillmark-alarms against a real notification server on a private session bus.

Run inside `dbus-run-session`: python3-dbusmock's notification_daemon template
serves org.freedesktop.Notifications and records every Notify; the test emits
ActionInvoked as a user's click would. The program's clock starts at a fixed
minute (--now) and runs from there, so alarms are placed seconds after it.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
from datetime import datetime, timedelta, timezone

import dbus

PROGRAM = None
RESOURCES = None
BUS_NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
MOCK = "org.freedesktop.DBus.Mock"


def ics(*components):
    body = "\r\n".join(line for c in components for line in c.strip().splitlines())
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n" + body + "\r\nEND:VCALENDAR\r\n"


def stamp(dt):
    """A UTC date-time value."""
    return dt.astimezone(timezone.utc).strftime("%Y%m%dT%H%M%SZ")


def alarm(trigger, action="DISPLAY", extra=""):
    return f"BEGIN:VALARM\nACTION:{action}\nDESCRIPTION:x\nTRIGGER{trigger}\n{extra}END:VALARM"


def event(uid, title, start, end, *alarms, extra=""):
    return (f"BEGIN:VEVENT\nUID:{uid}\nSUMMARY:{title}\nDTSTART:{stamp(start)}\nDTEND:{stamp(end)}\n{extra}"
            + "\n".join(alarms) + "\nEND:VEVENT")


class World:
    """A home of its own: XDG folders, a store with calendars, access granted, and the mock server."""

    def __init__(self, now, tz="Europe/Berlin", lang="en_GB"):
        self.dir = tempfile.mkdtemp(prefix="qm-alarms-")
        self.now = now  # naive local time the program starts at
        self.started = None
        self.store = os.path.join(self.dir, "store")
        for cal in ("home", "work"):
            os.makedirs(os.path.join(self.store, cal))
            with open(os.path.join(self.store, cal, "displayname"), "w") as f:
                f.write(cal.title())
        self.config = os.path.join(self.dir, "config", "quillmark")
        os.makedirs(os.path.join(self.config, "group"))
        with open(os.path.join(self.config, "privacy.json"), "w") as f:
            f.write('{"calendars": "granted"}\n')
        self.env = dict(os.environ)
        self.env.update({
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "XDG_STATE_HOME": os.path.join(self.dir, "state"),
            "XDG_CACHE_HOME": os.path.join(self.dir, "cache"),
            "XDG_DATA_HOME": os.path.join(self.dir, "data"),
            "XDG_RUNTIME_DIR": os.path.join(self.dir, "run"),
            "TZ": tz, "LANG": lang + ".UTF-8", "LANGUAGE": lang[:2], "LC_ALL": "",
            "QM_RESOURCES_DIR": RESOURCES,
        })
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.mock = None
        self.proc = None
        self.stderr_path = os.path.join(self.dir, "stderr.txt")

    def local(self, seconds=0):
        """An aware local instant `seconds` after the program's start."""
        return (self.now + timedelta(seconds=seconds)).replace(tzinfo=ZoneOf(self.env["TZ"]))

    def write(self, cal, name, text):
        path = os.path.join(self.store, cal, name)
        tmp = os.path.join(self.store, cal, "." + name + ".tmp")
        with open(tmp, "w") as f:
            f.write(text)
        os.rename(tmp, path)

    def defaults(self, values):
        path = os.path.join(self.config, "defaults.json")
        with open(path + ".tmp", "w") as f:
            json.dump(values, f)
        os.rename(path + ".tmp", path)

    def state_path(self):
        return os.path.join(self.env["XDG_STATE_HOME"], "quillmark", "alarms.json")

    def state(self):
        with open(self.state_path()) as f:
            return json.load(f)

    def start_mock(self):
        self.mock = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--session", "-t", "notification_daemon"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        bus = dbus.SessionBus()
        for _ in range(100):
            if bus.name_has_owner(BUS_NAME):
                break
            time.sleep(0.05)
        self.server = dbus.Interface(bus.get_object(BUS_NAME, PATH), MOCK)

    def stop_mock(self):
        if self.mock:
            self.mock.terminate()
            self.mock.wait()
            self.mock = None

    def start(self, offset_minutes=0, args=()):
        at = self.now + timedelta(minutes=offset_minutes)
        self.started = time.time()
        self.errors = open(self.stderr_path, "a")
        self.proc = subprocess.Popen([PROGRAM, "--store", self.store, "--now", at.strftime("%Y-%m-%dT%H:%M"), *args],
                                     env=self.env, stdout=subprocess.DEVNULL, stderr=self.errors)

    def stop(self):
        if self.proc:
            self.proc.send_signal(signal.SIGTERM)
            code = self.proc.wait(timeout=10)
            self.proc = None
            self.errors.close()
            return code
        return None

    def stderr(self):
        with open(self.stderr_path) as f:
            return f.read()

    def notifications(self):
        """Each Notify: (id, summary, body, actions, hints, timeout), ids as the mock gives them."""
        out = []
        for _, args in self.server.GetMethodCalls("Notify"):
            out.append((len(out) + 1, str(args[3]), str(args[4]), [str(a) for a in args[5]],
                        {str(k): v for k, v in args[6].items()}, int(args[7])))
        return out

    def summaries(self):
        return [n[1] for n in self.notifications()]

    def wait_for(self, check, seconds):
        until = time.time() + seconds
        while time.time() < until:
            if check():
                return True
            time.sleep(0.1)
        return check()

    def click(self, nid, action):
        self.server.EmitSignal(BUS_NAME, "ActionInvoked", "us", [dbus.UInt32(nid), action])

    def close(self):
        self.stop()
        self.stop_mock()
        shutil.rmtree(self.dir, ignore_errors=True)


def ZoneOf(name):
    from zoneinfo import ZoneInfo
    return ZoneInfo(name)


def expect(cond, message):
    if not cond:
        raise AssertionError(message)


# ---------------------------------------------------------------- cases

def case_kinds(w):
    """Relative, END-related, absolute, repeating and sounding alarms; occurrences, EXDATEs, overrides."""
    t = w.local
    w.write("home", "rel.ics", ics(event("rel", "Relative", t(15 * 60 + 2), t(3600), alarm(":-PT15M"),
                                         alarm(":-PT1H", "EMAIL"))))
    w.write("home", "end.ics", ics(event("end", "End related", t(-3600), t(3), alarm(";RELATED=END:PT0S"))))
    w.write("home", "abs.ics", ics(event("abs", "Absolute", t(86400), t(90000),
                                         alarm(f";VALUE=DATE-TIME:{stamp(t(1))}", "AUDIO", "REPEAT:1\nDURATION:PT4S\n"))))
    w.write("home", "cancelled.ics", ics(event("can", "Cancelled", t(2), t(600), alarm(":PT0S"), extra="STATUS:CANCELLED\n")))
    # Daily from two days ago: today's occurrence rings; yesterday's is long past; tomorrow's is taken out.
    series = event("ser", "Series", t(-2 * 86400 + 4), t(-2 * 86400 + 600), alarm(":PT0S"),
                   extra=f"RRULE:FREQ=DAILY;COUNT=5\nEXDATE:{stamp(t(86400 + 4))}\n")
    moved = event("ser", "Series moved", t(86400 * 2 + 5), t(86400 * 2 + 600), alarm(":PT0S"),
                  extra=f"RECURRENCE-ID:{stamp(t(2 * 86400 + 4))}\n")
    w.write("work", "series.ics", ics(series, moved))
    w.start_mock()
    w.start()
    expect(w.wait_for(lambda: len(w.notifications()) >= 5, 15), f"five ringings, got {w.summaries()}")
    time.sleep(1.5)
    got = w.notifications()
    expect(sorted(n[1] for n in got) == ["Absolute", "Absolute", "End related", "Relative", "Series"],
           f"what rang: {[n[1] for n in got]}")
    rel = next(n for n in got if n[1] == "Relative")
    expect(rel[2].startswith(w.local(15 * 60 + 2).strftime("%H:%M") + "–") and "in 15 minutes" in rel[2],
           f"body in words: {rel[2]!r}")
    expect(rel[3] == ["default", "Open", "snooze", "Snooze", "dismiss", "Dismiss"], f"actions {rel[3]}")
    expect(int(rel[4]["urgency"]) == 2 and rel[5] == 0, "stays until answered")
    expect("sound-name" not in rel[4], "a display alarm asks for no sound")
    sounds = [n for n in got if n[1] == "Absolute"]
    expect(all(str(n[4].get("sound-name")) == "alarm-clock-elapsed" for n in sounds), "audio asks for a sound")
    expect(str(rel[4]["desktop-entry"]) == "org.quillmark.Quillmark", "the planner's entry")


def case_zones(w):
    """A series in Berlin after the DST change, a floating time in the local zone (New York)."""
    # w.now is 2027-03-29 02:45 in New York = 08:45 in Berlin (after both changes).
    w.write("home", "berlin.ics", ics(
        "BEGIN:VEVENT\nUID:b\nSUMMARY:Berlin standup\nDTSTART;TZID=Europe/Berlin:20270320T090000\n"
        "DTEND;TZID=Europe/Berlin:20270320T093000\nRRULE:FREQ=DAILY\n" + alarm(":-PT15M") + "\nEND:VEVENT"))
    w.write("home", "floating.ics", ics(
        "BEGIN:VEVENT\nUID:f\nSUMMARY:Floating\nDTSTART:20270329T025003\nDTEND:20270329T030000\n"
        + alarm(":-PT5M") + "\nEND:VEVENT"))
    w.write("home", "tokyo.ics", ics(
        "BEGIN:VEVENT\nUID:t\nSUMMARY:Tokyo\nDTSTART;TZID=Asia/Tokyo:20270329T154505\n"
        "DTEND;TZID=Asia/Tokyo:20270329T160000\n" + alarm(":PT0S") + "\nEND:VEVENT"))
    w.start_mock()
    w.start()
    expect(w.wait_for(lambda: len(w.notifications()) >= 3, 12), f"three ringings, got {w.summaries()}")
    expect(w.summaries() == ["Berlin standup", "Floating", "Tokyo"], f"in order of time: {w.summaries()}")


def run(cmd, w, cwd):
    env = dict(w.env)
    env.update({"HOME": cwd, "LANG": "C.UTF-8", "LANGUAGE": "", "TZ": "Europe/Berlin"})
    r = subprocess.run(cmd, cwd=cwd, env=env, capture_output=True, text=True, shell=False)
    expect(r.returncode == 0, f"{cmd}: {r.stdout}{r.stderr}")
    return r.stdout


def case_khal_todoman(w):
    """An alarm khal writes (--alarms) and a task todoman writes with the reminder editor's alarm."""
    home = os.path.join(w.dir, "peers")
    os.makedirs(home)
    with open(os.path.join(home, "khal.conf"), "w") as f:
        f.write(f"[calendars]\n[[home]]\npath = {w.store}/home\ntype = calendar\n[locale]\ntimeformat = %H:%M\n"
                "dateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                "longdatetimeformat = %Y-%m-%d %H:%M\nlocal_timezone = Europe/Berlin\n"
                f"default_timezone = Europe/Berlin\n[sqlite]\npath = {home}/khal.db\n")
    with open(os.path.join(home, "todoman.py"), "w") as f:
        f.write(f'path = "{w.store}/*"\ndate_format = "%Y-%m-%d"\ntime_format = "%H:%M"\ndefault_list = "work"\n'
                f'cache_path = "{home}/todoman.db"\n')
    start = w.now + timedelta(minutes=10)
    run(["khal", "-c", "khal.conf", "new", "-a", "home", "--alarms", "10m", start.strftime("%Y-%m-%d"),
         start.strftime("%H:%M"), (start + timedelta(minutes=30)).strftime("%H:%M"), "From khal"], w, home)
    due = w.now + timedelta(minutes=15)
    run(["todoman", "--config", "todoman.py", "new", "-l", "work", "--due", due.strftime("%Y-%m-%d %H:%M"),
         "From todoman"], w, home)
    # todoman writes no alarms of its own: the reminder editor's alarm, 15 minutes before the due.
    task = next(os.path.join(w.store, "work", n) for n in os.listdir(os.path.join(w.store, "work")) if n.endswith(".ics"))
    text = open(task).read().replace("END:VTODO", "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\n"
                                     "TRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VTODO")
    with open(task, "w") as f:
        f.write(text)
    khal_file = open(next(os.path.join(w.store, "home", n) for n in os.listdir(os.path.join(w.store, "home"))
                          if n.endswith(".ics"))).read()
    expect("TRIGGER:-PT10M" in khal_file, "khal wrote its alarm")
    w.start_mock()
    w.start()
    expect(w.wait_for(lambda: len(w.notifications()) >= 2, 10), f"two ringings, got {w.summaries()}")
    expect(sorted(w.summaries()) == ["From khal", "From todoman"], f"{w.summaries()}")
    todo = next(n for n in w.notifications() if n[1] == "From todoman")
    expect(todo[2].startswith("Due " + due.strftime("%H:%M")), f"a task tells its due: {todo[2]!r}")


def case_answers(w):
    """Snooze and Dismiss through ActionInvoked; a restart rings nothing twice; a snooze outlives it."""
    t = w.local
    w.defaults({"pref_snoozeMinutes": 5})
    w.write("home", "a.ics", ics(event("a", "Snoozed one", t(2), t(1800), alarm(":PT0S"))))
    w.write("home", "b.ics", ics(event("b", "Dismissed one", t(3), t(1800), alarm(":PT0S"))))
    w.start_mock()
    w.start()
    expect(w.wait_for(lambda: len(w.notifications()) >= 2, 10), f"two ringings, got {w.summaries()}")
    ids = {n[1]: n[0] for n in w.notifications()}
    w.click(ids["Snoozed one"], "snooze")
    w.click(ids["Dismissed one"], "dismiss")
    expect(w.wait_for(lambda: len(w.server.GetMethodCalls("CloseNotification")) >= 2, 5), "both closed")
    expect(w.wait_for(lambda: sorted(e["state"] for e in w.state()["alarms"].values()) == ["dismissed", "snoozed"], 5),
           f"state {w.state()}")
    snoozed = next(e for e in w.state()["alarms"].values() if e["state"] == "snoozed")
    expect(abs(snoozed["until"] - (t(2).timestamp() + 300)) < 15, f"five minutes: {snoozed}")
    expect(w.stop() == 0, "SIGTERM ends it cleanly")
    w.server.ClearCalls()
    # Again at the same minute: nothing new.
    w.start()
    time.sleep(3)
    expect(w.summaries() == [], f"a restart rang again: {w.summaries()}")
    w.stop()
    # Six minutes on: the snooze is back, the dismissed one is not.
    w.start(offset_minutes=6)
    expect(w.wait_for(lambda: len(w.notifications()) >= 1, 8), "the snooze comes back")
    time.sleep(1)
    expect(w.summaries() == ["Snoozed one"], f"{w.summaries()}")
    expect("Missed" not in w.notifications()[0][2], "a snooze's return is no missed alert")


def case_missed(w):
    """Off for a day and a half: the last day's alarms one by one, marked missed; older ones counted."""
    t = w.local
    w.write("home", "old1.ics", ics(event("o1", "Old one", t(-30 * 3600), t(-29 * 3600), alarm(":PT0S"))))
    w.write("home", "old2.ics", ics(event("o2", "Old two", t(-28 * 3600), t(-27 * 3600), alarm(":PT0S"))))
    w.write("home", "recent.ics", ics(event("r", "Recent", t(-2 * 3600), t(-3600), alarm(":PT0S"))))
    w.write("home", "future.ics", ics(event("f", "Future", t(3600), t(7200), alarm(":PT0S"))))
    os.makedirs(os.path.dirname(w.state_path()))
    with open(w.state_path(), "w") as f:
        json.dump({"version": 1, "checkedUntil": t(-36 * 3600).timestamp(), "alarms": {}}, f)
    w.start_mock()
    w.start()
    expect(w.wait_for(lambda: len(w.notifications()) >= 2, 8), f"two notifications, got {w.summaries()}")
    time.sleep(1)
    got = w.notifications()
    expect([n[1] for n in got] == ["Recent", "2 missed alerts"], f"{[n[1] for n in got]}")
    expect(got[0][2].startswith("Missed alert ("), f"marked missed: {got[0][2]!r}")
    w.stop()
    w.server.ClearCalls()
    w.start()
    time.sleep(2.5)
    expect(w.summaries() == [], f"missed ones are shown once: {w.summaries()}")


def case_selection_and_switch(w):
    """Only the calendars the selection shows ring; Alerts off silences them, on again at once."""
    t = w.local
    with open(os.path.join(w.config, "group", "group.quillmark.json"), "w") as f:
        json.dump({"selected_calendars": ["work"], "selected_calendars_names": ["Work"],
                   "selected_calendars_known": ["home", "work"]}, f)
    w.defaults({"pref_alertsEnabled": False})
    w.write("home", "h.ics", ics(event("h", "Hidden calendar", t(1), t(600), alarm(":PT0S"))))
    w.write("work", "w1.ics", ics(event("w1", "While off", t(2), t(600), alarm(":PT0S"))))
    w.write("work", "w2.ics", ics(event("w2", "After on", t(7), t(600), alarm(":PT0S"))))
    w.start_mock()
    w.start()
    time.sleep(4)
    expect(w.summaries() == [], f"Alerts off rang: {w.summaries()}")
    w.defaults({"pref_alertsEnabled": True})
    expect(w.wait_for(lambda: len(w.notifications()) >= 1, 8), "Alerts on again")
    time.sleep(1)
    expect(w.summaries() == ["After on"], f"{w.summaries()}")


def case_changes(w):
    """An edited event rings at its new time, a deleted one not at all, a new one on time."""
    t = w.local
    w.write("home", "moved.ics", ics(event("m", "Moved", t(4), t(600), alarm(":PT0S"))))
    w.write("home", "gone.ics", ics(event("g", "Deleted", t(5), t(600), alarm(":PT0S"))))
    w.start_mock()
    w.start()
    time.sleep(1)
    w.write("home", "moved.ics", ics(event("m", "Moved", t(8), t(600), alarm(":PT0S"))))
    os.unlink(os.path.join(w.store, "home", "gone.ics"))
    w.write("work", "new.ics", ics(event("n", "Added", t(6), t(600), alarm(":PT0S"))))
    expect(w.wait_for(lambda: len(w.notifications()) >= 2, 12), f"two ringings, got {w.summaries()}")
    time.sleep(1.5)
    expect(w.summaries() == ["Added", "Moved"], f"{w.summaries()}")
    calls = w.server.GetMethodCalls("Notify")
    moved_at = float(calls[1][0]) - w.started
    expect(moved_at >= 7, f"the moved one rang at its new time ({moved_at:.1f} s after the start)")


def case_no_server(w):
    """No server: one line, then what came due meanwhile shows as missed when one appears."""
    t = w.local
    w.write("home", "a.ics", ics(event("a", "While away", t(-120), t(600), alarm(":PT0S"))))
    os.makedirs(os.path.dirname(w.state_path()))
    with open(w.state_path(), "w") as f:
        json.dump({"version": 1, "checkedUntil": t(-600).timestamp(), "alarms": {}}, f)
    w.start()
    expect(w.wait_for(lambda: "no notification server" in w.stderr(), 5), f"one line: {w.stderr()!r}")
    time.sleep(1)
    w.start_mock()
    expect(w.wait_for(lambda: len(w.notifications()) >= 1, 8), "shown when the server appears")
    n = w.notifications()[0]
    expect(n[1] == "While away" and n[2].startswith("Missed alert"), f"{n}")
    expect(w.stderr().count("no notification server") == 1, "said once")


def case_no_bus(w):
    """No session bus at all: one clear line and exit status 1."""
    env = dict(w.env)
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(w.dir, "no-bus")
    r = subprocess.run([PROGRAM, "--store", w.store], env=env, capture_output=True, text=True, timeout=10)
    expect(r.returncode == 1, f"exit {r.returncode}")
    lines = [l for l in r.stderr.splitlines() if l]
    expect(len(lines) == 1 and "no session bus" in lines[0], f"{r.stderr!r}")


def case_one_per_user(w):
    """A second one leaves the first alone and ends at once."""
    w.start_mock()
    w.start()
    time.sleep(1)
    r = subprocess.run([PROGRAM, "--store", w.store], env=w.env, capture_output=True, text=True, timeout=10)
    expect(r.returncode == 0 and "already running" in r.stderr, f"{r.returncode} {r.stderr!r}")
    expect(w.proc.poll() is None, "the first still runs")


CASES = [
    ("kinds", case_kinds, datetime(2027, 1, 4, 9, 30), "Europe/Berlin"),
    ("zones", case_zones, datetime(2027, 3, 29, 2, 45), "America/New_York"),
    ("khal and todoman", case_khal_todoman, datetime(2027, 1, 4, 9, 0), "Europe/Berlin"),
    ("answers", case_answers, datetime(2027, 1, 4, 9, 0), "Europe/Berlin"),
    ("missed", case_missed, datetime(2027, 1, 5, 20, 0), "Europe/Berlin"),
    ("selection and switch", case_selection_and_switch, datetime(2027, 1, 4, 9, 0), "Europe/Berlin"),
    ("changes", case_changes, datetime(2027, 1, 4, 9, 0), "Europe/Berlin"),
    ("no server", case_no_server, datetime(2027, 1, 4, 9, 0), "Europe/Berlin"),
    ("no bus", case_no_bus, datetime(2027, 1, 4, 9, 0), "Europe/Berlin"),
    ("one per user", case_one_per_user, datetime(2027, 1, 4, 9, 0), "Europe/Berlin"),
]


def main():
    global PROGRAM, RESOURCES
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--resources", required=True)
    parser.add_argument("only", nargs="*")
    a = parser.parse_args()
    PROGRAM, RESOURCES = a.program, a.resources
    failed = []
    for name, fn, now, tz in CASES:
        if a.only and name not in a.only:
            continue
        w = World(now, tz)
        try:
            fn(w)
            w.stop()
            # A sanitized build reports on its standard error.
            errors = w.stderr() if os.path.exists(w.stderr_path) else ""
            expect(not any(s in errors for s in ("Sanitizer", "runtime error:")), f"sanitizer report:\n{errors}")
            print(f"ok   {name}", flush=True)
        except Exception:
            failed.append(name)
            print(f"FAIL {name}\n{traceback.format_exc()}stderr: {w.stderr() if os.path.exists(w.stderr_path) else ''}",
                  flush=True)
        finally:
            w.close()
    print(f"{len(failed)} failed" if failed else "all passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
