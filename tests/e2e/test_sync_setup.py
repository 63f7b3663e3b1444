"""A mistyped `quillmark-sync setup` after a working one: it fails and changes nothing, so the planner's next
sync keeps what was deleted on the server and what was deleted here deleted (Radicale on 127.0.0.1)."""

import json
import os
import re
import subprocess
import time

from harness import APP, PlannerTestCase, read, write_event

SYNC = os.path.join(os.path.dirname(APP), "quillmark-sync")


class FailedSetup(PlannerTestCase):

    def setUp(self):
        super().setUp()
        server = self._dir("server")
        work = os.path.join(server, "collection-root", "alice", "work")
        os.makedirs(work)
        with open(os.path.join(work, ".Radicale.props"), "w") as f:
            json.dump({"tag": "VCALENDAR", "D:displayname": "Work", "ICAL:calendar-color": "#2E7D32",
                       "C:supported-calendar-component-set": "VEVENT"}, f)
        for uid, title, hour in (("board", "Board meeting", 9), ("dentist", "Dentist", 11), ("lunch", "Lunch", 13)):
            write_event(work, uid, title, f"20261216T{hour:02d}0000", f"20261216T{hour + 1:02d}0000")
        self.server_work = work
        log = open(os.path.join(self.tmp, "radicale.log"), "w")
        self.radicale = subprocess.Popen(
            ["/usr/bin/python3", "-m", "radicale", "--config", "", "--server-hosts", "127.0.0.1:0",
             "--storage-filesystem-folder", server, "--auth-type", "none", "--logging-level", "info"],
            stdout=log, stderr=subprocess.STDOUT)
        self.procs.append(self.radicale)
        port = self.wait_for("Radicale", lambda: (lambda m: m and int(m.group(1)))(
            re.search(r"Listening on '\[127\.0\.0\.1\]:(\d+)'", read(log.name))), timeout=20)
        self.url = f"http://127.0.0.1:{port}/"

    def sync(self, *args):
        return subprocess.run([SYNC, *args], env=self.env, capture_output=True, text=True, timeout=120)

    def setup_args(self, url):
        return ["setup", url, "--user", "alice", "--password-command", "echo x", "--store", self.store]

    def own_files(self):
        out = {}
        for top in (self.env["XDG_CONFIG_HOME"], self.env["XDG_STATE_HOME"]):
            for root, _, files in os.walk(top):
                for name in files:
                    path = os.path.join(root, name)
                    if "quillmark" in path and not name.endswith("defaults.json"):
                        with open(path, "rb") as f:
                            out[os.path.relpath(path, self.tmp)] = f.read()
        return out

    def test_a_failed_setup_then_a_sync_keeps_deleted_events_deleted(self):
        r = self.sync(*self.setup_args(self.url))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        local_work = os.path.join(self.store, "work")
        self.assertEqual(len([f for f in os.listdir(local_work) if f.endswith(".ics")]), 3)

        # Deleted on the server by another device, and deleted here.
        os.remove(os.path.join(self.server_work, "board.ics"))
        dentist = [f for f in os.listdir(local_work) if "Dentist" in read(os.path.join(local_work, f))]
        self.assertEqual(len(dentist), 1)
        os.remove(os.path.join(local_work, dentist[0]))

        before = self.own_files()
        status_before = read(os.path.join(self.env["XDG_STATE_HOME"], "quillmark", "sync-status.json"))
        mistyped = self.url.replace(self.url.split(":")[-1].rstrip("/"), "1")
        failed = self.sync(*self.setup_args(mistyped))
        self.assertEqual(failed.returncode, 1, failed.stdout + failed.stderr)
        self.assertIn("Cannot reach the server at 127.0.0.1:1", failed.stderr)
        self.assertEqual(self.own_files(), before, "the failed setup changed sync's files")
        self.assertEqual(read(os.path.join(self.env["XDG_STATE_HOME"], "quillmark", "sync-status.json")),
                         status_before)

        # The planner syncs at start with the account that still works.
        self.start_app()
        status_file = os.path.join(self.env["XDG_STATE_HOME"], "quillmark", "sync-status.json")
        # Its own result (times are whole seconds: the text tells it from the setup's).
        status = self.wait_for("the planner's sync", lambda: (lambda t: json.loads(t) if t != status_before
                                                              and json.loads(t or "{}").get("result") == "ok"
                                                              else None)(read(status_file)),
                               timeout=60)
        self.assertEqual((status["up"], status["down"]), (1, 1), status)  # each deletion travels once
        self.settle()
        time.sleep(0.5)
        self.screenshot("after-sync")
        def titles(folder):
            return sorted(re.search(r"SUMMARY:([^\r\n]*)", read(os.path.join(folder, f))).group(1)
                          for f in os.listdir(folder) if f.endswith(".ics"))
        self.assertEqual(titles(self.server_work), ["Lunch"])
        self.assertEqual(titles(local_work), ["Lunch"])
        self.assertIn("no problems", self.sync("status").stdout)
