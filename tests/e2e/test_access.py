"""Calendar access: the first-start question, and a way back in for a user who said no."""

import json
from harness import PlannerTestCase, hue_pixels, make_calendar, write_event


class AccessDenied(PlannerTestCase):

    def setUp(self):
        super().setUp()
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        write_event(work, "standup", "Team standup", "20261216T090000", "20261216T091500")
        self.start_app(access="denied")

    def test_denied_user_finds_the_access_page_and_gets_in_without_a_restart(self):
        # At start the planner explains that it has no access.
        alert = self.screenshot("alert")
        self.assertEqual(hue_pixels(alert, "green"), 0, "events show without access")
        self.key("Return")  # its OK leads to the access page
        page = self.screenshot("access-page")
        self.assertTrue(self.differs(alert, page), "the access page did not open")

        # Escape leaves the page again, nothing changed.
        self.key("Escape")
        spread = self.screenshot("left-page")
        self.assertTrue(self.differs(page, spread), "Escape did not leave the access page")
        self.assertNotIn("granted", json.dumps(self.privacy()))

        # A long press on a day explains again; this time access goes on and Done (Ctrl+Return) closes.
        w, h = self.geometry()[2:]
        self.long_press(w * 0.2, h * 0.3)
        self.key("Return")
        self.click_switch()
        self.wait_for("privacy.json to say granted", lambda: "granted" in json.dumps(self.privacy()))
        self.key("ctrl+Return")
        self.wait_for("the week's events", lambda: hue_pixels(self.screenshot(), "green") > 0)
        self.screenshot("filled")

    def click_switch(self):
        """The access switch: at the right end of the page's only row, below the bar."""
        self.screenshot("switch")
        w = self.geometry()[2]
        self.click(w - 40, 113)


class FirstStartQuestion(PlannerTestCase):
    welcome_seen = False

    def setUp(self):
        super().setUp()
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        write_event(work, "standup", "Team standup", "20261216T090000", "20261216T091500")

    def test_allow_shows_the_welcome_then_the_spread(self):
        self.start_app(access=None)
        question = self.screenshot("question")
        self.key("Return")  # Allow is the preferred answer
        welcome = self.screenshot("welcome")
        self.assertTrue(self.differs(question, welcome))
        self.assertNotIn("Refused to present", self.log_text())
        self.assertIn("granted", json.dumps(self.privacy()))

    def test_dont_allow_explains_and_the_spread_stays_empty(self):
        self.start_app(access=None)
        self.key("Escape")  # Don't Allow is the cancel answer
        self.settle()
        shot = self.screenshot("denied")
        self.assertEqual(hue_pixels(shot, "green"), 0)
        self.assertIn("denied", json.dumps(self.privacy()), "the decision was not recorded")


class LaterGrant(PlannerTestCase):
    welcome_seen = False

    def setUp(self):
        super().setUp()
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        write_event(work, "standup", "Team standup", "20261216T090000", "20261216T091500")

    def test_the_month_pages_explain_without_access(self):
        self.start_app(access="denied")
        self.key("Return")  # the start's explanation leads to the access page
        self.key("Escape")  # left as it was
        spread = self.screenshot("no-access-spread")
        self.key("m")
        month = self.screenshot("no-access-month")
        self.assertTrue(self.differs(spread, month), "M did not open the month pages")
        self.key("Return")  # the explanation's OK leads to the access page
        page = self.screenshot("no-access-month-page")
        w, h = self.geometry()[2:]
        # The access page is a plain settings sheet: grey where the month grid was.
        r, g, b = page.getpixel((int(w * 0.5), int(h * 0.6)))[:3]
        self.assertTrue(abs(r - 242) < 6 and abs(b - 247) < 6, "no explanation over the month pages")

    def test_a_grant_after_a_refusal_brings_the_welcome(self):
        self.start_app(access=None)
        self.key("Escape")  # Don't Allow
        self.settle()
        self.assertIn("denied", json.dumps(self.privacy()))
        self.key("Escape")
        w, h = self.geometry()[2:]
        self.long_press(w * 0.2, h * 0.3)  # explains; OK leads to the access page
        self.key("Return")
        self.screenshot("later-switch")
        self.click(w - 40, 113)
        self.wait_for("privacy.json to say granted", lambda: "granted" in json.dumps(self.privacy()))
        self.key("ctrl+Return")
        self.wait_for("the welcome", lambda: self.defaults().get("welcome_seen") is True)
        self.screenshot("later-welcome")
