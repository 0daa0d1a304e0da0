#!/usr/bin/python3
"""A desktop that shows no tray icons (no status-bar watcher on the bus):
the app is still reachable. Its first start opens the setup window after a
brief wait for a host, a second start and the notification's action each
open it again, and the user is told once, after a wait that leaves a
slow login time to bring its panel up, that there is no tray icon and how
to get one: a notice short enough for a one-line banner, the whole advice
on standard error."""
import os
import subprocess
import unittest

from harness import APP, DEMO_COLLECTOR, Session, run_tests, screenshot, wait_for
from hosts import close_window, windows_named

NOTICE = "Kestrove has no tray icon here"
GNOME_BODY = "Start Kestrove again to open it. For the icon: install gnome-shell-extension-appindicator."
WINDOW = "Kestrove setup"


class NoHost(unittest.TestCase):
    def setUp(self):
        self.session = Session(notification_capabilities=("body", "actions"), watcher=False)
        self.env = {"KESTROVE_COLLECTOR_BIN": DEMO_COLLECTOR,
                    "KESTROVE_DEMO_STATE": os.path.join(self.session.tmp, "demo-state"),
                    "XDG_CURRENT_DESKTOP": "GNOME",
                    # The real wait is half a minute.
                    "KESTROVE_NO_TRAY_NOTICE_SECONDS": "8"}
        self.log = os.path.join(self.session.tmp, "app.log")

    def tearDown(self):
        self.session.close()

    def test_every_way_in_opens_the_window(self):
        s = self.session
        with open(self.log, "w") as log:
            s.start_app(self.env, stderr=log)
        # Not paired: the first start opens the window without a host.
        wait_for(lambda: windows_named(WINDOW), what="the setup window at the first start")
        screenshot("no-host-first-start")
        close_window(WINDOW)

        second = subprocess.run([APP], env=dict(os.environ, **self.env), timeout=30, capture_output=True, text=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        wait_for(lambda: windows_named(WINDOW), what="the setup window after a second start")
        close_window(WINDOW)

        # Told once, some seconds after start; the notification opens the window.
        notices = wait_for(lambda: [r for r in s.records("notification") if r["summary"] == NOTICE], 30,
                           what="the notice that this desktop shows no tray icons")
        self.assertEqual(len(notices), 1)
        self.assertEqual(notices[0]["body"], GNOME_BODY)
        self.assertEqual(notices[0]["actions"], ["default", "Open project setup"])
        s.click_notification(notices[0]["id"])
        wait_for(lambda: windows_named(WINDOW), what="the setup window after a click on the notice")
        self.assertIsNone(s.app.poll())
        with open(self.log) as f:
            printed = f.read()
        self.assertEqual(printed.count(NOTICE), 1, printed)
        self.assertIn("start Kestrove again to open its window. To see the icon, install and turn on the "
                      "AppIndicator extension (package gnome-shell-extension-appindicator, then Extensions)", printed)
        self.assertNotIn("CRITICAL", printed)


if __name__ == "__main__":
    run_tests()
