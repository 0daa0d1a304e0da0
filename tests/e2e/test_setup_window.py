#!/usr/bin/python3
"""The setup window: opened at start on a computer that is not paired, drawn
from the demo collector's status, found again (with its page state) by
"Open project setup…"; closing it leaves the app in the tray, and a web
process that ends is replaced."""
import os
import signal
import unittest

from atspi_page import Page
from harness import DEMO_COLLECTOR, Session, close_window, processes, run_tests, screenshot, wait_for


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

    def close_window(self):
        close_window("Kestrove setup", lambda: not self.page.setup_windows(), "the setup window to go")

    def test_closing_the_window_keeps_the_tray(self):
        page, s = self.page, self.session
        page.wait_find("heading", "Connect this computer")
        page.press("Connect computer")
        page.wait_text("Enter the website URL and collector token.")
        self.close_window()

        # Still running, still in the tray: the menu answers and opens a
        # fresh window, without the closed page's state.
        s.wait_menu(lambda m: "A Open project setup…" in m)
        s.click("Open project setup…")
        page.wait_find("heading", "Connect this computer")
        self.assertEqual(len(page.setup_windows()), 1)
        self.assertNotIn("Enter the website URL and collector token.", page.text())
        self.assertIsNone(s.app.poll())
        self.assertEqual({(r["sender"], r["item"]) for r in s.records("tray")}, {s.tray})

        s.click("Quit")
        self.assertEqual(s.app.wait(15), 0)

    def test_a_web_process_that_ends_is_replaced_until_it_keeps_ending(self):
        page, s = self.page, self.session
        page.wait_find("heading", "Connect this computer")
        page.press("Connect computer")
        page.wait_text("Enter the website URL and collector token.")

        first = wait_for(lambda: web_processes(s.app.pid), what="the web process")
        for pid in first:
            os.kill(pid, signal.SIGKILL)
        # The page is loaded afresh in a new web process: the error line of
        # the page that was lost is gone.
        wait_for(lambda: (lambda p: p and not set(p) & set(first))(web_processes(s.app.pid)),
                 what="a new web process")
        page.wait_find("heading", "Connect this computer")
        self.assertNotIn("Enter the website URL and collector token.", page.text())

        # Ending again and again within a minute: no more reloads, a message.
        gone = set(first)
        for _ in range(2):
            # Each once its page is up (a web process killed while it is
            # being launched takes the web engine's launcher down with it).
            current = wait_for(lambda: (lambda p: p if p and not set(p) & gone else None)(web_processes(s.app.pid)),
                               what="the next web process")
            page.wait_find("heading", "Connect this computer")
            gone |= set(current)
            for pid in current:
                os.kill(pid, signal.SIGKILL)
        page.wait_find("label", "The setup page stopped working", prefix=True)
        screenshot("setup-window-page-stopped")
        self.assertIsNone(page.find("heading", "Connect this computer"))
        self.assertIsNone(s.app.poll())

        # A fresh window starts over with a page that works.
        self.close_window()
        s.wait_menu(lambda m: "A Open project setup…" in m)
        s.click("Open project setup…")
        page.wait_find("heading", "Connect this computer")


def web_processes(app_pid):
    """Process ids of the web content processes under the app (directly or
    through a sandbox launcher)."""
    table = processes()
    parents = {pid: row[0] for pid, row in table.items()}
    names = {pid: row[2] for pid, row in table.items()}

    def under_app(pid):
        for _ in range(10):
            pid = parents.get(pid, 0)
            if pid == app_pid:
                return True
            if pid <= 1:
                return False
        return False
    return sorted(pid for pid, name in names.items() if name.startswith("WebKitWebProces") and under_app(pid))

if __name__ == "__main__":
    run_tests()
