"""Drives the real planner in a private X server with real input.

Each test gets its own Xvfb display, its own XDG folders and a store made for
it, starts quillmark-app (or the widget host) there, sends input through the X
server with xdotool, and checks what a user would see or keep.
"""

import ctypes
import ctypes.util
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from PIL import ImageGrab

APP = os.environ.get("QM_APP", "")
WIDGET_HOST = os.environ.get("QM_WIDGET_HOST", "")
SHOTS = os.environ.get("QM_E2E_SHOTS", "")
# Sanitizer builds start and draw several times slower: waits are stretched by this.
SLOWER = max(1.0, float(os.environ.get("QM_E2E_SLOWER", "1") or 1))

SCREEN_W, SCREEN_H = 1600, 1000


class XServer:
    """A private Xvfb, stopped by its PID. Xvfb picks a free display itself (-displayfd), so tests
    running side by side never share one."""

    def __init__(self, args=()):
        xvfb = shutil.which("Xvfb")
        if not xvfb:
            raise RuntimeError("Xvfb is not installed (Debian package xvfb)")
        if not shutil.which("xdotool"):
            raise RuntimeError("xdotool is not installed (Debian package xdotool)")
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            [xvfb, "-displayfd", str(write_end), "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp", *args],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        deadline = time.time() + 15
        while time.time() < deadline and not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.strip().decode()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(display, window):
    """Xvfb runs no window manager: send the close request as one would (libX11 through ctypes)."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise AssertionError(f"cannot open display {display}")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event)):
            raise AssertionError("XSendEvent failed")
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


def hue_of(c):
    """The calendar colour a drawn pixel belongs to, roughly: markers are drawn a little lighter."""
    r, g, b = c
    if g > r + 50 and g > b + 50:
        return "green"
    if r > g + 80 and r > b + 80 and g < 120:
        return "red"
    if b > r + 60 and b > g + 20:
        return "blue"
    if r > b + 80 and g > b + 40 and r > g + 30:
        return "orange"
    return None


def hue_pixels(img, hue, box=None):
    """How many pixels of img (within box) have that calendar colour."""
    return sum(n for n, c in (img.crop(box) if box else img).getcolors(1 << 22) or [] if hue_of(c) == hue)


def find_hue(img, hue, box=None):
    """The first pixel (row by row) of that calendar colour, or None."""
    x0, y0, x1, y1 = box or (0, 0) + img.size
    px = img.load()
    for y in range(y0, y1):
        for x in range(x0, x1):
            if hue_of(px[x, y]) == hue:
                return x, y
    return None


def write_calendar_item(folder, uid, component, lines):
    os.makedirs(folder, exist_ok=True)
    body = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//e2e//EN\r\n"
            f"BEGIN:{component}\r\nUID:{uid}\r\nDTSTAMP:20260101T000000Z\r\n{lines}"
            f"END:{component}\r\nEND:VCALENDAR\r\n")
    path = os.path.join(folder, f"{uid}.ics")
    with open(path, "w", newline="") as f:
        f.write(body)
    return path


def write_event(folder, uid, summary, start, end=None, extra=""):
    """One .ics with a single VEVENT; start/end like 20261214T090000 (floating) or 20261214 (all day)."""
    if len(start) == 8:
        dt = f"DTSTART;VALUE=DATE:{start}\r\n" + (f"DTEND;VALUE=DATE:{end}\r\n" if end else "")
    else:
        dt = f"DTSTART:{start}\r\n" + (f"DTEND:{end}\r\n" if end else "")
    return write_calendar_item(folder, uid, "VEVENT", f"{dt}SUMMARY:{summary}\r\n{extra}")


def write_todo(folder, uid, summary, due):
    """One .ics with a VTODO due (not done) on a day like 20261210."""
    return write_calendar_item(folder, uid, "VTODO",
                               f"SUMMARY:{summary}\r\nDUE;VALUE=DATE:{due}\r\nSTATUS:NEEDS-ACTION\r\n")


def make_calendar(store, name, title, color="#3A7BD5"):
    folder = os.path.join(store, name)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "displayname"), "w") as f:
        f.write(title + "\n")
    with open(os.path.join(folder, "color"), "w") as f:
        f.write(color + "\n")
    return folder


def ics_files(store):
    out = []
    for root, _, files in os.walk(store):
        out += [os.path.join(root, f) for f in files if f.endswith(".ics")]
    return sorted(out)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


class PlannerTestCase(unittest.TestCase):
    """Base: an X server, private XDG folders and a store per test."""

    now = "2026-12-16T10:00"  # a Wednesday
    idiom = "tablet"
    welcome_seen = True
    # More Xvfb arguments ("-noreset" keeps root-window properties such as the X resources between clients).
    x_args = ()

    def setUp(self):
        if not APP:
            self.fail("QM_APP is not set")
        self.tmp = tempfile.mkdtemp(prefix="qm-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        # Whatever a program writes where it stands (a screenshot without a display) stays out of the repository.
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(self.tmp)
        self.x = XServer(self.x_args)
        self.addCleanup(self.x.stop)
        self.env = dict(os.environ)
        for var in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
            self.env.pop(var, None)
        self.env.update({
            "DISPLAY": self.x.display,
            "XDG_CONFIG_HOME": self._dir("config"),
            "XDG_DATA_HOME": self._dir("data"),
            "XDG_CACHE_HOME": self._dir("cache"),
            "XDG_STATE_HOME": self._dir("state"),
            "XDG_RUNTIME_DIR": self._dir("runtime", 0o700),
            "HOME": self._dir("home"),
            "LANG": "en_GB.UTF-8", "LANGUAGE": "en", "TZ": "Europe/Berlin",
        })
        self.store = self._dir("store")
        self.procs = []
        self.shot_count = 0
        if self.welcome_seen:
            self.write_defaults({"welcome_seen": True, "welcome_seen_1_34": True})

    def tearDown(self):
        for p in self.procs:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()

    def _dir(self, name, mode=0o755):
        path = os.path.join(self.tmp, name)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, mode)
        return path

    # --- files ---

    @property
    def config_dir(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "quillmark")

    def write_defaults(self, values):
        os.makedirs(self.config_dir, exist_ok=True)
        with open(os.path.join(self.config_dir, "defaults.json"), "w") as f:
            json.dump(values, f)

    def defaults(self):
        path = os.path.join(self.config_dir, "defaults.json")
        return json.loads(read(path)) if os.path.exists(path) else {}

    def privacy(self):
        path = os.path.join(self.config_dir, "privacy.json")
        return json.loads(read(path)) if os.path.exists(path) else None

    # --- programs ---

    def start_app(self, *args, access="granted", store=True, wait=True):
        cmd = [APP, "--now", self.now, "--idiom", self.idiom]
        if store:
            cmd += ["--store", self.store]
        if access:
            cmd += ["--calendar-access", access]
        cmd += list(args)
        log = open(os.path.join(self.tmp, f"app-{len(self.procs)}.log"), "w")
        proc = subprocess.Popen(cmd, env=self.env, stdout=log, stderr=subprocess.STDOUT)
        self.procs.append(proc)
        self.app = proc
        self.app_log = log.name
        if wait:
            self.window = self.find_window(proc.pid)
            self.settle()
        return proc

    def log_text(self):
        return read(self.app_log)

    def xdo(self, *args, check=True):
        r = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True, timeout=30)
        if check and r.returncode != 0:
            raise AssertionError(f"xdotool {' '.join(map(str, args))}: {r.stderr.strip()}")
        return r.stdout.strip()

    def find_window(self, pid, timeout=15):
        deadline = time.time() + timeout * SLOWER
        while time.time() < deadline:
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=self.env,
                               capture_output=True, text=True)
            ids = r.stdout.split()
            if ids:
                # SDL may map and drop a probe window first: take one that still answers.
                time.sleep(0.15)
                g = subprocess.run(["xdotool", "getwindowgeometry", ids[-1]], env=self.env, capture_output=True)
                if g.returncode == 0:
                    return ids[-1]
                continue
            if self.app.poll() is not None:
                self.fail(f"the planner exited ({self.app.returncode}) before showing a window:\n{self.log_text()}")
            time.sleep(0.1)
        self.fail(f"no window appeared in {timeout * SLOWER:.0f} s:\n{self.log_text()}{self.stacks(pid)}")

    def stacks(self, pid):
        """The threads' stacks of a program that seems stuck, where gdb is installed."""
        gdb = shutil.which("gdb")
        if not gdb:
            return ""
        try:
            r = subprocess.run([gdb, "-p", str(pid), "-batch", "-ex", "thread apply all bt 30"], capture_output=True,
                               text=True, timeout=120)
        except subprocess.TimeoutExpired:
            return "\n(gdb did not answer)"
        return "\nstacks:\n" + r.stdout[-20000:]

    def geometry(self):
        out = self.xdo("getwindowgeometry", "--shell", self.window)
        g = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def top_window(self):
        """The id (decimal) of the top-most top-level window; xwininfo lists them top first."""
        out = subprocess.run(["xwininfo", "-root", "-children"], env=self.env, capture_output=True, text=True).stdout
        for line in out.splitlines():
            line = line.strip()
            if line.startswith("0x") and "quillmark" in line:
                return str(int(line.split()[0], 16))
        return None

    def close_window(self, window=None):
        """What a window manager sends for the window's close button: WM_PROTOCOLS with WM_DELETE_WINDOW."""
        send_delete_window(self.x.display, int(window or self.window))

    def focus(self, window):
        # Xvfb runs no window manager: give the keyboard to the window as one would.
        self.xdo("windowfocus", "--sync", window)

    # --- seeing ---

    def screenshot(self, name=None):
        x, y, w, h = self.geometry()
        img = ImageGrab.grab(bbox=(x, y, x + w, y + h), xdisplay=self.x.display).convert("RGB")
        if SHOTS:
            self.shot_count += 1
            os.makedirs(SHOTS, exist_ok=True)
            label = name or f"{self.shot_count:02d}"
            img.save(os.path.join(SHOTS, f"{self.id().split('.')[-1]}-{label}.png"))
        return img

    def settle(self, timeout=8, quiet=0.4):
        """Waits until two screenshots quiet seconds apart are the same."""
        deadline = time.time() + timeout * SLOWER
        last = None
        while time.time() < deadline:
            x, y, w, h = self.geometry()
            img = ImageGrab.grab(bbox=(x, y, x + w, y + h), xdisplay=self.x.display).tobytes()
            if img == last:
                return
            last = img
            time.sleep(quiet)

    def wait_for(self, what, predicate, timeout=8, interval=0.1):
        deadline = time.time() + timeout * SLOWER
        while time.time() < deadline:
            value = predicate()
            if value:
                return value
            time.sleep(interval)
        self.fail(f"timed out waiting for {what}")

    # --- input (window coordinates, in points; Xvfb draws at scale 1) ---

    def move(self, x, y):
        self.xdo("mousemove", "--window", self.window, int(x), int(y))

    def click(self, x, y, settle=True):
        self.move(x, y)
        time.sleep(0.05)
        self.xdo("click", "1")
        if settle:
            self.settle()

    def long_press(self, x, y, seconds=1.2):
        self.move(x, y)
        time.sleep(0.05)
        self.xdo("mousedown", "1")
        time.sleep(seconds)
        self.xdo("mouseup", "1")
        self.settle()

    def drag(self, x0, y0, x1, y1, steps=16, modifier=None):
        self.move(x0, y0)
        if modifier:
            self.xdo("keydown", modifier)
        self.xdo("mousedown", "1")
        for i in range(1, steps + 1):
            t = i / steps
            self.move(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t)
            time.sleep(0.015)
        self.xdo("mouseup", "1")
        if modifier:
            self.xdo("keyup", modifier)
        self.settle()

    def key(self, *keys, settle=True):
        # Keys go to the window under the pointer's focus; keep the pointer inside.
        for k in keys:
            self.xdo("key", "--clearmodifiers", k)
            time.sleep(0.05)
        if settle:
            self.settle()

    def type(self, text):
        self.xdo("type", "--delay", "40", text)
        self.settle()

    def scroll(self, x, y, button, notches=1):
        """button 6 = left, 7 = right, 4 = up, 5 = down."""
        self.move(x, y)
        for _ in range(notches):
            self.xdo("click", button)
            time.sleep(0.03)
        self.settle()

    # --- pixels ---

    @staticmethod
    def region_colors(img, box):
        return img.crop(box).getcolors(1 << 20) or []

    def discard_button(self, img):
        """The red Discard Changes of the question asked before typed text goes."""
        w, h = img.size
        found = find_hue(img, "red", (w // 2 - 150, h // 2 - 140, w // 2 + 150, h // 2 + 140))
        self.assertIsNotNone(found, "no Discard Changes question")
        return found[0] + 4, found[1] + 4

    @staticmethod
    def differs(a, b, box=None, threshold=0.01):
        """True when more than threshold of the pixels in box differ noticeably."""
        if box:
            a, b = a.crop(box), b.crop(box)
        pa, pb = a.tobytes(), b.tobytes()
        n = len(pa) // 3
        changed = sum(1 for i in range(0, len(pa), 3)
                      if abs(pa[i] - pb[i]) + abs(pa[i + 1] - pb[i + 1]) + abs(pa[i + 2] - pb[i + 2]) > 48)
        return changed > n * threshold

    def cpu_ticks(self, proc):
        with open(f"/proc/{proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
