#!/usr/bin/python3
"""The compositor goes and the app stays: a Wayland compositor that ends
(a crash, a restart) takes the setup window with it, but the app, which
holds no display there, keeps its tray over D-Bus and opens the window
again once the compositor is back.

The app runs on a headless weston of its own that the test ends with
SIGKILL, as a crash would. (On X11 the tray holds the X display, for the
XEmbed stand-in and hosts' menu windows: an X server that ends, ends the
session, and the app with it.)"""
import os
import shutil
import signal
import subprocess
import time
import unittest

from atspi_page import Page
from harness import DEMO_COLLECTOR, Session, processes, run_tests, wait_for


def window_programs(app_pid):
    return sorted(pid for pid, (parent, _g, name, state) in processes().items()
                  if parent == app_pid and name.startswith("kestrove-setup") and state != "Z")


class Weston:
    """A headless weston of its own, started again on the same socket."""
    name = "Wayland compositor"

    def __init__(self, tmp):
        self.socket = f"kestrove-lost-{os.getpid()}"
        self.log = os.path.join(tmp, "weston.log")
        self.process = None

    def start(self):
        with open(self.log, "a") as log:
            self.process = subprocess.Popen(
                ["weston", "--backend=headless-backend.so", f"--socket={self.socket}", "--idle-time=0",
                 "--no-config", "--width=1280", "--height=1024"], stdout=log, stderr=subprocess.STDOUT)
        path = os.path.join(os.environ["XDG_RUNTIME_DIR"], self.socket)
        wait_for(lambda: os.path.exists(path), what="weston's socket")
        return {"WAYLAND_DISPLAY": self.socket, "GDK_BACKEND": "wayland", "DISPLAY": ""}


class DisplayLost(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.displays = []

    def tearDown(self):
        self.session.close()
        for display in self.displays:
            if display.process and display.process.poll() is None:
                display.process.kill()
                display.process.wait()

    def check(self, display):
        s = self.session
        self.displays.append(display)
        env = display.start()
        s.start_app(dict(env, KESTROVE_COLLECTOR_BIN=DEMO_COLLECTOR,
                         KESTROVE_DEMO_STATE=os.path.join(s.tmp, "demo-state")))
        s.wait_tray()
        page = Page(s.app.pid)
        page.wait_find("heading", "Connect this computer", timeout=60)
        [program] = window_programs(s.app.pid)

        # The display crashes: the window goes with it, the app does not.
        display.process.send_signal(signal.SIGKILL)
        display.process.wait()
        wait_for(lambda: not window_programs(s.app.pid), what="the window program to end with its display")
        time.sleep(1)  # what the app would do about it, it has done by now
        self.assertIsNone(s.app.poll(), f"the app ended with its {display.name}")
        s.wait_menu(lambda m: "A Open project setup…" in m)
        self.assertEqual({(r["sender"], r["item"]) for r in s.records("tray")}, {s.tray})

        # The display is back: the menu opens the window on it.
        display.start()
        s.click("Open project setup…")
        page.wait_find("heading", "Connect this computer", timeout=60)
        self.assertNotIn(program, window_programs(s.app.pid))
        self.assertEqual(len(window_programs(s.app.pid)), 1)
        self.assertIsNone(s.app.poll())

    @unittest.skipUnless(shutil.which("weston"), "weston is not installed")
    def test_the_wayland_compositor_ends(self):
        self.check(Weston(self.session.tmp))


if __name__ == "__main__":
    run_tests()
