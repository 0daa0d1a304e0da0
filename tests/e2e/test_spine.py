#!/usr/bin/python3
"""The app registers its tray item, exports its menu over D-Bus, survives
closed standard descriptors, and reaches the demo collector."""
import os
import unittest

from harness import DEMO_COLLECTOR, Session, run_tests, screenshot, wait_for


class Spine(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.state = os.path.join(self.session.tmp, "demo-state")

    def tearDown(self):
        self.session.close()

    def env(self):
        return {"KESTROVE_COLLECTOR_BIN": DEMO_COLLECTOR, "KESTROVE_DEMO_STATE": self.state}

    def test_tray_menu_shows_the_collector_state(self):
        s = self.session
        s.start_app(self.env())
        s.wait_tray()
        menu = s.wait_menu(lambda m: m and m[0].startswith("L ○ "), what="the first status menu")
        self.assertEqual(menu[-6:], ["-", "A Open project setup…", "A Poll now", "A Refresh status", "-", "A Quit"])
        screenshot("spine-started")

    def test_runs_with_standard_descriptors_closed(self):
        s = self.session
        s.start_app(self.env(), close_std=True)
        s.wait_tray()
        s.wait_menu(lambda m: m and m[0].startswith("L ○ "), what="the status menu")
        self.assertIsNone(s.app.poll())

    def test_missing_collector_is_shown_with_the_hint(self):
        s = self.session
        s.start_app({"KESTROVE_COLLECTOR_BIN": "/nonexistent/kestrove-collector"})
        s.wait_tray()
        menu = s.wait_menu(lambda m: m and m[0] == "L Collector not reachable", what="the failure menu")
        self.assertEqual(menu[1], "L No such file or directory (os error 2) — set KESTROVE_COLLECTOR_BIN")

    def test_quit_ends_with_status_zero(self):
        s = self.session
        s.start_app(self.env())
        s.wait_tray()
        s.wait_menu(lambda m: "A Quit" in m)
        s.click("Quit")
        self.assertEqual(s.app.wait(10), 0)


if __name__ == "__main__":
    run_tests()
