"""The planner and the widget host as desktop programs: no display, quitting on signals, light and dark."""

import os
import signal
import subprocess
import time

from PIL import Image

from harness import APP, SLOWER, WIDGET_HOST, PlannerTestCase, make_calendar, read, write_event


class DesktopTestCase(PlannerTestCase):

    def setUp(self):
        super().setUp()
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        write_event(work, "standup", "Team standup", "20261216T090000", "20261216T091500")

    def runtime_files(self):
        return sorted(f for f in os.listdir(self.env["XDG_RUNTIME_DIR"]) if f.startswith("quillmark"))

    def assert_quits_on(self, proc, sig, within=1.0):
        """Sends sig; the program must end by itself, well and quickly."""
        proc.send_signal(sig)
        sent = time.time()
        try:
            rc = proc.wait(10)
        except subprocess.TimeoutExpired:
            self.fail(f"still running 10 s after {sig.name}")
        took = time.time() - sent
        self.assertEqual(rc, 0, f"exit status after {sig.name}")
        self.assertLess(took, within * SLOWER, f"took {took:.2f} s to end after {sig.name}")

    def paper_brightness(self, png):
        img = Image.open(png).convert("L")
        w, h = img.size
        box = img.crop((w // 8, h // 3, w * 3 // 8, h * 2 // 3))
        data = box.getdata()
        return sum(data) / len(data)


class NoDisplay(DesktopTestCase):

    def test_without_a_display_the_planner_draws_the_week_to_a_png_and_ends(self):
        env = dict(self.env)
        for var in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
            env.pop(var, None)
        started = time.time()
        r = subprocess.run([APP, "--demo", "--now", self.now], env=env, cwd=self.tmp,
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertLess(time.time() - started, 15)
        lines = [line for line in r.stderr.splitlines() if line.strip()]
        self.assertEqual(len(lines), 1, r.stderr)
        self.assertIn("no display", lines[0])
        self.assertTrue(os.path.getsize(os.path.join(self.tmp, "quillmark-screenshot.png")) > 0)
        self.assertEqual(self.runtime_files(), [], "the instance socket was left behind")


class Signals(DesktopTestCase):

    def test_sigterm_and_sigint_end_the_window_cleanly(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(sig.name):
                proc = self.start_app()
                self.assertIn("quillmark-%d.socket" % os.getuid(), self.runtime_files())
                self.assert_quits_on(proc, sig)
                self.assertEqual(self.runtime_files(), [], "socket or lock left behind")

    def test_sigterm_ends_a_headless_run(self):
        shot = os.path.join(self.tmp, "shot.png")
        proc = self.start_app("--headless", "--screenshot", shot, wait=False)
        time.sleep(0.2 * SLOWER)
        self.assert_quits_on(proc, signal.SIGTERM)

    def test_sigterm_ends_the_widget_host_following_and_in_its_window(self):
        base = [WIDGET_HOST, "--store", self.store, "--now", self.now, "--calendar-access", "granted"]
        printed = os.path.join(self.tmp, "follow.out")
        with open(printed, "w") as out:
            follow = subprocess.Popen(base + ["--print", "--follow"], env=self.env, stdout=out,
                                      stderr=subprocess.STDOUT)
        self.procs.append(follow)
        self.wait_for("the first block", lambda: "Team standup" in read(printed), timeout=15)
        self.assert_quits_on(follow, signal.SIGTERM)

        window = subprocess.Popen(base, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(window)
        self.app = window
        self.find_window(window.pid)
        self.assert_quits_on(window, signal.SIGINT)


class NoSessionBus(DesktopTestCase):

    def test_without_a_session_bus_the_window_shows_and_no_bus_is_launched(self):
        # A dbus-launch that never answers, first on the PATH: a program that
        # tries to launch a bus for the display would hang on it.
        tools = os.path.join(self.tmp, "tools")
        os.makedirs(tools)
        marker = os.path.join(self.tmp, "dbus-launch-was-run")
        with open(os.path.join(tools, "dbus-launch"), "w") as f:
            f.write(f"#!/bin/sh\ntouch '{marker}'\nexec sleep 600\n")
        os.chmod(os.path.join(tools, "dbus-launch"), 0o755)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.env["PATH"] = tools + os.pathsep + self.env.get("PATH", "")
        self.start_app()
        self.assertFalse(os.path.exists(marker), "the planner tried to launch a session bus")

        window = subprocess.Popen([WIDGET_HOST, "--store", self.store, "--now", self.now, "--calendar-access",
                                   "granted"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(window)
        self.app = window
        self.find_window(window.pid)
        self.assertFalse(os.path.exists(marker), "the widget tried to launch a session bus")


class Appearance(DesktopTestCase):

    def test_headless_dark_draws_dark_paper(self):
        brightness = {}
        for look in ("light", "dark"):
            shot = os.path.join(self.tmp, f"{look}.png")
            r = subprocess.run([APP, "--now", self.now, "--store", self.store, "--calendar-access", "granted",
                                "--headless", "--appearance", look, "--screenshot", shot],
                               env=self.env, capture_output=True, text=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            brightness[look] = self.paper_brightness(shot)
        self.assertGreater(brightness["light"], 170)
        self.assertLess(brightness["dark"], brightness["light"] - 80)

        r = subprocess.run([APP, "--appearance", "dim"], env=self.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 2)
        self.assertIn("--appearance takes light or dark", r.stderr)
