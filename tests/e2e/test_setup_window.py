#!/usr/bin/python3
"""The setup window: opened at start on a computer that is not paired, drawn
from the demo collector's status, found again (with its page state) by
"Open project setup…", and closing it ends the app."""
import os
import subprocess
import unittest

from atspi_page import Page
from harness import DEMO_COLLECTOR, Session, run_tests, screenshot, wait_for


class SetupWindow(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        env = {"KESTROVE_COLLECTOR_BIN": DEMO_COLLECTOR,
               "KESTROVE_DEMO_STATE": os.path.join(self.session.tmp, "demo-state")}
        self.session.start_app(env)
        self.session.wait_tray()
        self.page = Page(self.session.app.pid)

    def tearDown(self):
        self.session.close()

    def test_opens_unpaired_and_comes_back_with_its_state(self):
        page, s = self.page, self.session
        page.wait_find("heading", "Connect this computer")
        self.assertEqual(len(page.setup_windows()), 1)
        screenshot("setup-window-unpaired")

        # Linux words: this computer and its keyring, not the Mac's Keychain.
        shown = page.text()
        self.assertIn("Credentials stay in this computer’s keyring.", shown)
        self.assertIn("Link the tray app to your private Kestrove dashboard.", shown)
        for word in (r"\bMac\b", "Keychain", "menu bar"):
            self.assertNotRegex(shown, word)

        # Page state: an error line shown by the page's own check.
        page.press("Connect computer")
        page.wait_text("Enter the website URL and collector token.")

        s.wait_menu(lambda m: "A Open project setup…" in m)
        s.click("Open project setup…")
        self.assertEqual(len(wait_for(page.setup_windows, what="the setup window")), 1)
        self.assertIn("Enter the website URL and collector token.", page.text())

    def test_closing_the_window_ends_the_app(self):
        self.page.wait_find("heading", "Connect this computer")
        subprocess.run(["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                         "close_window.py"), "Kestrove setup"], check=True)
        self.assertEqual(self.session.app.wait(15), 0)


if __name__ == "__main__":
    run_tests()
