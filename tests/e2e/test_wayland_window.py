#!/usr/bin/python3
"""The setup window on Wayland (weston's headless backend, no X display for
the app at all): the page renders, and a second start brings the window up,
passing its launcher's activation token on."""
import os
import shutil
import signal
import subprocess
import time
import unittest

from atspi_page import Page
from harness import APP, DEMO_COLLECTOR, Session, processes, run_tests, wait_for


def window_programs(app_pid):
    return sorted(pid for pid, (parent, _g, name, state) in processes().items()
                  if parent == app_pid and name.startswith("kestrove-setup") and state != "Z")


@unittest.skipUnless(shutil.which("weston"), "weston is not installed")
class WaylandWindow(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        runtime = os.environ["XDG_RUNTIME_DIR"]
        self.socket = f"kestrove-wayland-{os.getpid()}"
        self.weston_log = open(os.path.join(self.session.tmp, "weston.log"), "w")
        self.weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", f"--socket={self.socket}", "--idle-time=0", "--no-config",
             "--width=1280", "--height=1024"],
            stdout=self.weston_log, stderr=subprocess.STDOUT)
        wait_for(lambda: os.path.exists(os.path.join(runtime, self.socket)), what="weston's socket")
        # Wayland only: no X display to fall back to.
        self.env = {"KESTROVE_COLLECTOR_BIN": DEMO_COLLECTOR,
                    "KESTROVE_DEMO_STATE": os.path.join(self.session.tmp, "demo-state"),
                    "WAYLAND_DISPLAY": self.socket, "GDK_BACKEND": "wayland", "DISPLAY": ""}

    def tearDown(self):
        self.session.close()
        self.weston.terminate()
        self.weston.wait(10)
        self.weston_log.close()

    def test_the_page_renders_and_a_second_start_brings_the_window_up(self):
        s = self.session
        s.start_app(self.env)
        s.wait_tray()
        page = Page(s.app.pid)
        page.wait_find("heading", "Connect this computer", timeout=60)
        page.wait_text("Link the tray app to your private Kestrove dashboard.")
        [program] = window_programs(s.app.pid)

        # Gone (Wayland has no close message to send from outside): a
        # second start brings a fresh window, with its launcher's token.
        os.kill(program, signal.SIGTERM)
        wait_for(lambda: not window_programs(s.app.pid), what="the window program to end")
        second = subprocess.run([APP], env=dict(os.environ, **self.env, XDG_ACTIVATION_TOKEN="kestrove-test-token"),
                                timeout=30)
        self.assertEqual(second.returncode, 0)
        page.wait_find("heading", "Connect this computer", timeout=60)
        [fresh] = wait_for(lambda: window_programs(s.app.pid), what="a fresh window program")
        with open(f"/proc/{fresh}/environ", "rb") as f:
            self.assertIn(b"DESKTOP_STARTUP_ID=kestrove-test-token", f.read().split(b"\0"))

        # And again while it is open: still the one window.
        again = subprocess.run([APP], env=dict(os.environ, **self.env), timeout=30)
        self.assertEqual(again.returncode, 0)
        time.sleep(0.5)
        self.assertEqual(window_programs(s.app.pid), [fresh])
        self.assertEqual(len(page.setup_windows()), 1)
        self.assertIsNone(s.app.poll())


if __name__ == "__main__":
    run_tests()
