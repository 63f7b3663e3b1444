"""Every open reminder in one list: R or the menu bar's button, ticking and editing, on tablet and phone."""

from harness import PlannerTestCase, read, make_calendar, write_todo


def blue_ring_rows(img, x_max):
    """The rows of the list's round check boxes (a thin blue ring each), top to bottom."""
    px = img.load()
    w, h = img.size
    rows = []
    for y in range(60, h):
        if any((lambda c: c[2] > c[0] + 40 and c[2] > 150 and c[1] > 100)(px[x, y]) for x in range(0, min(w, x_max))):
            if not rows or y - rows[-1][1] > 3:
                rows.append([y, y])
            else:
                rows[-1][1] = y
    return rows


class RemindersList(PlannerTestCase):

    def setUp(self):
        super().setUp()
        tasks = make_calendar(self.store, "tasks", "Tasks", "#6A1B9A")
        self.overdue = write_todo(tasks, "plumber", "Call the plumber", "20261210")
        self.friday = write_todo(tasks, "gift", "Buy a gift", "20261218")
        self.start_app()

    def test_r_lists_reminders_that_are_not_overdue_and_ticks_them(self):
        spread = self.screenshot("spread")
        self.key("r")
        shown = self.screenshot("reminders")
        self.assertTrue(self.differs(spread, shown), "R did not open the reminders")
        w, _ = self.geometry()[2:]
        rings = blue_ring_rows(shown, w)
        self.assertEqual(len(rings), 2, "expected the overdue and the upcoming reminder")
        # The second is Friday's: tick it.
        y = (rings[1][0] + rings[1][1]) // 2
        px = shown.load()
        ring = [x for x in range(w) if (lambda c: c[2] > c[0] + 40 and c[2] > 150 and c[1] > 100)(px[x, y])]
        self.click((ring[0] + ring[-1]) // 2, y)
        self.wait_for("Friday's reminder done on disk", lambda: "COMPLETED" in read(self.friday))
        self.assertNotIn("COMPLETED", read(self.overdue))
        self.settle()
        self.screenshot("reminders-after-tick")


class RemindersListOnPhone(RemindersList):
    idiom = "phone"
