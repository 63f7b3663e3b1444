"""One planner per user: plain, lower-case and simultaneous starts hand over to the running planner."""

import os
import socket
import subprocess
import time

from harness import SLOWER, WIDGET_HOST, PlannerTestCase, hue_pixels, make_calendar, write_event


class OnePlanner(PlannerTestCase):

    def setUp(self):
        super().setUp()
        self.work = make_calendar(self.store, "work", "Work", "#2E7D32")
        write_event(self.work, "today", "Today's event", "20261216T150000", "20261216T160000")

    def second_start(self, *args):
        started = time.time()
        r = subprocess.run([self.app.args[0], *args], env=self.env, capture_output=True, text=True, timeout=30)
        return r, time.time() - started

    def planner_windows(self):
        """The planner's windows on the screen (the widget's is "Quillmark Today")."""
        out = self.xdo("search", "--onlyvisible", "--name", "^Quillmark$", check=False)
        return [w for w in out.split() if w]

    def running(self):
        return [p for p in self.procs if p.poll() is None]

    def test_a_plain_second_start_brings_the_running_planner_forward_and_opens_nothing(self):
        self.start_app()
        planner_window = self.window
        # Another program's window on top of the planner.
        widget = subprocess.Popen([WIDGET_HOST, "--store", self.store, "--now", self.now, "--calendar-access",
                                   "granted"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(widget)
        self.wait_for("the widget's window",
                      lambda: self.xdo("search", "--onlyvisible", "--pid", widget.pid, check=False))
        self.wait_for("the widget on top", lambda: self.top_window() != planner_window)
        r, took = self.second_start()  # what the desktop entry runs without a URL
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertLess(took, 2.0 * SLOWER)
        self.wait_for("the planner in front", lambda: self.top_window() == planner_window)
        self.assertEqual(len(self.planner_windows()), 1, "a second planner window opened")
        self.screenshot("in-front")

    def test_lower_case_urls_reach_the_running_planner(self):
        self.start_app()
        self.wait_for("this week's event", lambda: hue_pixels(self.screenshot(), "green") > 0)
        self.key("ctrl+Right")
        self.assertEqual(hue_pixels(self.screenshot("away"), "green"), 0)
        # As xdg-open passes it from the desktop entry's scheme handler.
        r, took = self.second_start("quillmarktoday://")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.wait_for("today's week again", lambda: hue_pixels(self.screenshot(), "green") > 0)
        self.screenshot("today")
        self.assertEqual(len(self.planner_windows()), 1)

    def test_idle_connections_on_the_socket_do_not_keep_a_start_out(self):
        self.start_app()
        path = os.path.join(self.env["XDG_RUNTIME_DIR"], f"quillmark-{os.getuid()}.socket")
        idle = []
        for _ in range(24):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(path)
            idle.append(s)
        self.addCleanup(lambda: [s.close() for s in idle])
        self.key("ctrl+Right")
        r, took = self.second_start("QuillmarkToday://")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertLess(took, 1.0 * SLOWER, "the start waited behind the idle connections")
        self.wait_for("today's week again", lambda: hue_pixels(self.screenshot(), "green") > 0)
        self.assertEqual(len(self.planner_windows()), 1, "the start opened a planner of its own")

    def test_simultaneous_starts_open_exactly_one_planner(self):
        cmd = [os.environ["QM_APP"], "--now", self.now, "--store", self.store, "--calendar-access", "granted"]
        for i in range(4):
            log = open(os.path.join(self.tmp, f"start-{i}.log"), "w")
            self.addCleanup(log.close)
            self.procs.append(subprocess.Popen(cmd, env=self.env, stdout=log, stderr=subprocess.STDOUT))
        self.wait_for("all but one to hand over and end", lambda: len(self.running()) == 1, timeout=20)
        ended = [p for p in self.procs if p.poll() is not None]
        self.assertEqual([p.returncode for p in ended], [0, 0, 0])
        self.app = self.running()[0]
        self.window = self.find_window(self.app.pid)
        time.sleep(1.0)
        self.assertEqual(len(self.running()), 1)
        self.assertEqual(len(self.planner_windows()), 1)
        self.screenshot("one")
