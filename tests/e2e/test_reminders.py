"""Overdue reminders: the count on the left page, ticking one off, the reminder editor."""

from harness import PlannerTestCase, hue_pixels, make_calendar, read, write_todo




class OverdueReminders(PlannerTestCase):

    def setUp(self):
        super().setUp()
        tasks = make_calendar(self.store, "tasks", "Tasks", "#6A1B9A")
        self.plumber = write_todo(tasks, "plumber", "Call the plumber", "20261210")
        self.taxes = write_todo(tasks, "taxes", "File the taxes", "20261211")
        self.start_app()

    def count_box(self):
        w, h = self.geometry()[2:]
        return (0, 0, int(w * 0.3), int(h * 0.1))

    def test_ticking_one_off_lowers_the_count(self):
        spread = self.screenshot("spread")
        self.assertGreater(hue_pixels(spread, "red", self.count_box()), 0, "no overdue count")
        w, h = self.geometry()[2:]
        self.click(w * 0.05, h * 0.0755)  # "2 OVERDUE"
        table = self.screenshot("list")
        self.assertTrue(self.differs(spread, table), "the overdue list did not open")
        box = self.find_checkbox(table)
        self.click(*box)
        self.wait_for("a completed reminder on disk",
                      lambda: "COMPLETED" in read(self.plumber) or "COMPLETED" in read(self.taxes))
        self.key("Escape")
        after = self.screenshot("after")
        box = self.count_box()
        self.assertTrue(spread.crop(box).tobytes() != after.crop(box).tobytes(), "the count did not change")
        self.assertGreater(hue_pixels(after, "red", box), 0, "one reminder is still overdue")

    def find_checkbox(self, img):
        # The first reminder row's round check box: a thin tinted ring at the row's left.
        px = img.load()
        w, h = img.size
        for y in range(140, h):
            for x in range(w // 2):
                c = px[x, y]
                if c[2] > c[0] + 40 and c[2] > 150 and px[x + 1, y] != c:
                    return x + 2, y + 8
        self.fail("no check box in the overdue list")
