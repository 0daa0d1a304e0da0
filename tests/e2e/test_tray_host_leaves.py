#!/usr/bin/python3
"""The status-bar host goes away and comes back (a shell or panel that exits
or restarts), with the app native on Wayland (weston's headless backend):
the app logs nothing critical, keeps running, and registers its item again
with the new watcher."""
import os
import subprocess
import time
import unittest

from harness import DEMO_COLLECTOR, Session, pair_this_computer, run_tests, wait_for


class HostLeaves(unittest.TestCase):
    def setUp(self):
        socket = "kestrove-wayland"
        self.compositor = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", f"--socket={socket}", "--idle-time=0"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(os.path.join(os.environ["XDG_RUNTIME_DIR"], socket)),
                 what="the Wayland compositor")
        self.session = Session()
        self.log = os.path.join(self.session.tmp, "app.log")
        self.env = {"GDK_BACKEND": "wayland", "WAYLAND_DISPLAY": socket, "KESTROVE_COLLECTOR_BIN": DEMO_COLLECTOR,
                    "KESTROVE_DEMO_STATE": os.path.join(self.session.tmp, "demo-state")}

    def tearDown(self):
        self.session.close()
        self.compositor.terminate()
        self.compositor.wait()

    def criticals(self):
        with open(self.log) as f:
            return [line for line in f if "CRITICAL" in line]

    def test_host_goes_away_and_comes_back(self):
        s = self.session
        pair_this_computer()
        with open(self.log, "w") as log:
            s.start_app(self.env, stderr=log)
        s.wait_tray()
        s.wait_menu(lambda m: "A Quit" in m, what="the status menu")
        before = self.criticals()  # a headless compositor has no keyboard: GDK says so at start

        s.stop_services()
        time.sleep(2)  # the app sees the watcher go
        s.start_services()
        wait_for(lambda: len([r for r in s.records("tray") if s.app_owns(r["sender"])]) == 2,
                 what="the item to register with the new watcher")
        s.wait_menu(lambda m: "A Quit" in m, what="the status menu after the host came back")
        self.assertIsNone(s.app.poll())
        self.assertEqual(self.criticals(), before)


if __name__ == "__main__":
    run_tests()
