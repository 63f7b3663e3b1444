"""Print from the window: Ctrl+P and the menu bar's Print button make a PDF of
the pages in front and hand it to the PDF viewer, or to the default printer."""

import os
import shutil
import stat
import subprocess
import time

from harness import SHOTS, PlannerTestCase, make_calendar, read, write_event


def stub(folder, name, body):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


class PrintTestCase(PlannerTestCase):
    """A store with two events this week and one next week; xdg-open as a stub that notes its arguments."""

    def setUp(self):
        super().setUp()
        for tool in ("pdftotext", "pdftoppm"):
            if not shutil.which(tool):
                self.fail(f"{tool} is not installed (Debian package poppler-utils)")
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        write_event(work, "planning", "Quarterly planning", "20261217T140000", "20261217T150000")
        write_event(work, "market", "Farmers market", "20261219T093000", "20261219T110000")
        write_event(work, "later", "Budget talk next week", "20261222T100000", "20261222T110000")
        self.bin = self._dir("bin")
        self.record = os.path.join(self.tmp, "handed.txt")
        # The desktop's viewer and CUPS, as stubs that note what reached them.
        stub(self.bin, "xdg-open", f'printf "%s\\n" "$@" >> "{self.record}"\n')
        self.env["PATH"] = self.bin + os.pathsep + self.env.get("PATH", "")

    def handed(self, count=1):
        def lines():
            if not os.path.exists(self.record):
                return None
            got = [line for line in read(self.record).splitlines() if line]
            return got if len(got) >= count else None
        return self.wait_for("the PDF handed over", lines, timeout=10)

    def pdf_text(self, path):
        return subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True, check=True).stdout

    def look_at_first_page(self, path, name):
        prefix = os.path.join(SHOTS or self.tmp, f"{self.id().split('.')[-1]}-{name}")
        os.makedirs(os.path.dirname(prefix), exist_ok=True)
        subprocess.run(["pdftoppm", "-png", "-r", "50", "-f", "1", "-l", "1", "-singlefile", path, prefix], check=True)
        return prefix + ".png"

    def print_button(self, img, from_right):
        """The centre of the bar's from_right-th run of white marks, counted from the right edge."""
        w = img.width
        px = img.load()
        columns = [x for x in range(w // 3, w) if any(sum(px[x, y]) > 600 for y in range(12, 32))]
        self.assertTrue(columns, "no menu bar")
        runs, start, last = [], columns[0], columns[0]
        for x in columns[1:]:
            if x - last > 12:
                runs.append((start, last))
                start = x
            last = x
        runs.append((start, last))
        run = runs[-from_right]
        return (run[0] + run[1]) / 2, 22


class PrintFromTheWindow(PrintTestCase):
    def test_ctrl_p_opens_the_week_as_a_pdf_in_the_viewer(self):
        stub(self.bin, "lpstat", 'echo "no system default destination"\n')
        self.start_app()
        before = self.screenshot("spread")
        self.key("ctrl+p")
        args = self.handed()
        self.assertEqual(len(args), 1, args)
        path = args[0]
        runtime = os.path.join(self.env["XDG_RUNTIME_DIR"], "quillmark", "print")
        self.assertEqual(path, os.path.join(runtime, "quillmark-week-2026-12-14.pdf"))
        self.assertEqual(stat.S_IMODE(os.stat(runtime).st_mode), 0o700)
        text = self.pdf_text(path)
        self.assertIn("Quarterly planning", text)
        self.assertIn("Farmers market", text)
        self.assertNotIn("Budget talk", text, "only the shown week is printed")
        info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
        self.assertIn("841.89 x 595.276 pts (A4)", info, "landscape A4 in Britain")
        self.look_at_first_page(path, "pdf")
        self.settle()
        told = self.screenshot("told")
        self.assertTrue(self.differs(before, told), "the window did not say what was done")
        # The alert's OK (Return) leaves the spread as it was.
        self.key("Return")
        self.assertFalse(self.differs(before, self.screenshot("after"), threshold=0.002))

    def test_the_menu_bars_print_button_prints_the_day_pages_to_the_default_printer(self):
        stub(self.bin, "lpstat", 'echo "system default destination: Office"\n')
        stub(self.bin, "lp", f'printf "%s\\n" "$@" >> "{self.record}"\necho "request id is Office-7 (1 file(s))"\n')
        self.start_app()
        w, h = self.geometry()[2:]
        self.click(w * 0.56, h * 0.128)  # "17 Thursday": the day pages
        bar = self.screenshot("bar")  # the day pages show their menu bar
        # "Print…" is left of the date, which is left of Add (+).
        x, y = self.print_button(bar, from_right=3)
        self.click(x, y)
        args = self.handed(5)
        self.assertEqual(args[:4], ["-d", "Office", "-t", "Thursday, 17 December 2026"])
        path = args[4]
        self.assertTrue(path.endswith("/quillmark-days-2026-12-17.pdf"), path)
        text = self.pdf_text(path)
        self.assertIn("Quarterly planning", text)
        self.look_at_first_page(path, "pdf")
        self.wait_for("the printer's answer", lambda: self.differs(bar, self.screenshot()))
        self.screenshot("told")

    def test_ctrl_p_on_the_month_pages_prints_the_month(self):
        stub(self.bin, "lpstat", "exit 1\n")  # CUPS without a server: the viewer it is
        self.start_app()
        self.key("m")
        self.screenshot("month")
        self.key("ctrl+p")
        path = self.handed()[0]
        self.assertTrue(path.endswith("/quillmark-month-2026-12.pdf"), path)
        text = self.pdf_text(path)
        self.assertIn("December", text)
        self.assertNotIn("Quarterly planning", text, "the month page, not the spread under it")
        self.look_at_first_page(path, "pdf")


class PrintOnAFreshConfiguration(PrintTestCase):
    """The welcome shows over the spread at the first start; the print has the spread alone."""
    welcome_seen = False

    def test_ctrl_p_prints_the_spread_without_the_welcome(self):
        stub(self.bin, "lpstat", 'echo "no system default destination"\n')
        self.start_app()
        self.screenshot("welcome")
        self.key("ctrl+p")
        path = self.handed()[0]
        text = self.pdf_text(path)
        self.assertIn("Quarterly planning", text)
        self.assertNotIn("Welcome", text)
        self.assertNotIn("paper diary", text)
        self.look_at_first_page(path, "pdf")
        self.settle()
        self.screenshot("told")
