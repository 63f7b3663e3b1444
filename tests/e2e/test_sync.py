"""Sync from the planner: the settings' Sync group, Sync Now, the S key and a conflict answered in its alert.

A stand-in for quillmark-sync (QM_SYNC_PROGRAM) keeps to the program's contract: it notes every call, writes the
status file when a run starts and ends, and exits with the contract's codes.
"""

import json
import os
import time

from harness import PlannerTestCase, make_calendar, write_event

FAKE_SYNC = r"""#!/bin/sh
dir="$(dirname "$0")"
state="$XDG_STATE_HOME/quillmark"
mkdir -p "$state"
printf '%s\n' "$*" >> "$dir/calls.log"
printf '{"result":"running","started":"2026-12-16T09:00:00Z","up":0,"down":0,"errors":[],"conflicts":[]}' > "$state/.s"
mv "$state/.s" "$state/sync-status.json"
while [ -f "$dir/hold" ]; do sleep 0.05; done
cp "$dir/result.json" "$state/.s"; mv "$state/.s" "$state/sync-status.json"
exit "$(cat "$dir/exit-code" 2>/dev/null || echo 0)"
"""

OK = {"result": "ok", "started": "2026-12-16T08:59:58Z", "finished": "2026-12-16T09:00:02Z", "message": "",
      "up": 0, "down": 3, "errors": [], "conflicts": []}


class Sync(PlannerTestCase):

    def setUp(self):
        super().setUp()
        home = make_calendar(self.store, "home", "Home", "#2E7D32")
        write_event(home, "board", "Board meeting", "20261216T140000", "20261216T150000")
        self.fake = self._dir("fake")
        program = os.path.join(self.fake, "quillmark-sync")
        with open(program, "w") as f:
            f.write(FAKE_SYNC)
        os.chmod(program, 0o755)
        self.env["QM_SYNC_PROGRAM"] = program
        self.result(OK)
        sync_config = os.path.join(self.config_dir, "sync")
        os.makedirs(sync_config, exist_ok=True)
        with open(os.path.join(sync_config, "account.json"), "w") as f:
            json.dump({"url": "https://cal.example.com/dav/", "user": "alice", "store": self.store}, f)

    def result(self, status, code=0):
        with open(os.path.join(self.fake, "result.json"), "w") as f:
            json.dump(status, f)
        with open(os.path.join(self.fake, "exit-code"), "w") as f:
            f.write(str(code))

    def calls(self):
        path = os.path.join(self.fake, "calls.log")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.read().splitlines()

    def wait_for_calls(self, n):
        self.wait_for(f"{n} calls of quillmark-sync", lambda: len(self.calls()) >= n)
        time.sleep(0.3)  # its status lands and the screen follows
        self.settle()
        self.assertEqual(len(self.calls()), n, self.calls())

    def open_sync_settings(self):
        self.key("space")  # the menu bar
        w = self.geometry()[2]
        bar = self.screenshot("bar")
        px = bar.load()
        self.gear = next(x for x in range(w // 2, w) if any(sum(px[x, y]) > 600 for y in range(10, 34))) + 10
        self.click(self.gear, 22)
        # The Sync group is the last: scroll the popover to its end.
        self.column = self.gear - 23
        self.scroll(self.column, 400, 5, notches=25)
        return self.screenshot("sync-settings")

    def rows(self, img):
        """The rows (top, bottom) of the settings table: runs of white lines across the popover (400 points wide
        under the gear); a separator or the grey between groups ends one."""
        px = img.load()
        x0, x1 = self.gear - 180, self.gear + 180
        bands, top = [], None
        for y in range(60, img.size[1]):
            line = [px[x, y] for x in range(x0, x1, 3)]
            white = (line.count((255, 255, 255)) > 0.3 * len(line)
                     and sum(1 for c in line if c in ((227, 227, 228), (242, 242, 247))) < 0.5 * len(line))
            if white and top is None:
                top = y
            elif not white and top is not None:
                if y - top > 30:
                    bands.append((top, y))
                top = None
        return bands

    def blue_pixels(self, img, band):
        box = (self.gear - 180, band[0], self.gear + 180, band[1])
        return sum(n for n, (r, g, b) in img.crop(box).getcolors(1 << 20) or [] if b > 200 and r < 80 and g < 160)

    def test_settings_show_sync_and_sync_now_the_key_and_a_conflict_reach_the_program(self):
        self.start_app()
        store_call = f"now --store {self.store}"
        self.wait_for_calls(1)
        self.assertEqual(self.calls(), [store_call], "a sync at start, for this store")

        img = self.open_sync_settings()
        rows = self.rows(img)
        # The last white rows: account, last sync, interval, Sync Now (with sync set up, nothing else below).
        self.assertGreaterEqual(len(rows), 4, rows)
        account, last, interval, sync_now = rows[-4:]
        self.assertGreater(self.blue_pixels(img, sync_now), 20, "Sync Now is not a tinted button")
        self.assertLess(self.blue_pixels(img, last), 5)

        # Sync Now while the program is held: the button greys and the last-sync line changes.
        open(os.path.join(self.fake, "hold"), "w").close()
        self.click(self.column, (sync_now[0] + sync_now[1]) // 2)
        self.wait_for_calls(2)
        self.assertEqual(self.calls()[1], store_call)
        running = self.screenshot("running")
        self.assertLess(self.blue_pixels(running, sync_now), 5, "Sync Now stays pressable during a run")
        self.assertTrue(self.differs(img, running, (self.gear - 180, last[0], self.gear + 180, last[1]), 0.001),
                        "the last-sync line did not show the run")
        os.remove(os.path.join(self.fake, "hold"))
        self.wait_for("the run to end", lambda: self.blue_pixels(self.screenshot(), sync_now) > 20)
        self.screenshot("synced")

        # A run that finds a change on both sides: the alert names the event.
        self.result({**OK, "result": "conflicts", "conflicts": [
            {"id": "c-17", "calendar": "home", "uid": "board", "title": "Board meeting",
             "local_file": os.path.join(self.store, "home", "board.ics"), "server_file": "/tmp/none"}]}, code=2)
        self.key("Escape")  # out of the settings
        self.key("s")  # the sync key on the spread
        self.wait_for_calls(3)
        self.assertEqual(self.calls()[2], store_call)
        self.result(OK)
        alert = self.screenshot("conflict")
        keep_both = self.alert_button(alert, from_bottom=2)  # Keep Both; Decide Later is the last
        self.click(*keep_both)
        self.wait_for_calls(5)
        self.assertEqual(self.calls()[3:], ["resolve c-17 --keep both", store_call])
        after = self.screenshot("resolved")
        self.assertTrue(self.differs(alert, after), "the alert did not close")

    def alert_button(self, img, from_bottom):
        """The centre of an alert's button, counted from the bottom (1 = the last), found as the white box in the
        middle of the dimmed screen."""
        w, h = img.size
        px = img.load()
        cx = w // 2
        column = [px[cx, y] for y in range(h)]
        bottom = max(y for y in range(h // 4, h) if sum(column[y]) > 720)
        return cx, bottom - 44 * from_bottom + 22
