#!/usr/bin/python3
"""The close button, pressed once, closes the setup window within two
seconds, every time: the window is opened from the tray menu and closed
again many times over while the status refreshes every second."""
import os
import unittest

from atspi_page import Page
from harness import DEMO_COLLECTOR, Session, close_window, processes, run_tests, wait_for, windows_named

TITLE = "Kestrove setup"
ROUNDS = 30


class CloseWindow(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        env = {"KESTROVE_COLLECTOR_BIN": DEMO_COLLECTOR, "KESTROVE_REFRESH_SECONDS": "1",
               "KESTROVE_DEMO_STATE": os.path.join(self.session.tmp, "demo-state")}
        self.session.start_app(env)
        self.session.wait_tray()
        self.page = Page(self.session.app.pid)

    def tearDown(self):
        self.session.close()

    def window_programs(self):
        app = self.session.app.pid
        return [pid for pid, row in processes().items()
                if row[0] == app and row[2].startswith("kestrove-setup") and row[3] != "Z"]

    def test_one_press_closes_the_window_every_time(self):
        s, page = self.session, self.page
        for round_ in range(ROUNDS):
            with self.subTest(round=round_):
                if round_ > 0:
                    s.wait_menu(lambda m: "A Open project setup…" in m)
                    s.click("Open project setup…")
                page.wait_find("heading", "Connect this computer")
                wait_for(lambda: windows_named(TITLE), what="the window on the screen")
                # One press: off the screen within 2 s, its program ended.
                close_window(TITLE, lambda: not self.window_programs(), "the window program to end")
        self.assertIsNone(s.app.poll())


if __name__ == "__main__":
    run_tests()
