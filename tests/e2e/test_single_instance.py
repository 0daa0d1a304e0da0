#!/usr/bin/python3
"""One app per session: a second start hands over to the running app, which
opens its setup window, and ends at once; --version and --help answer
without a tray or a display."""
import os
import subprocess
import unittest

from atspi_page import Page
from harness import APP, DEMO_COLLECTOR, Session, close_window, run_tests, wait_for


class SingleInstance(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.env = {"KESTROVE_COLLECTOR_BIN": DEMO_COLLECTOR,
                    "KESTROVE_DEMO_STATE": os.path.join(self.session.tmp, "demo-state")}

    def tearDown(self):
        self.session.close()

    def test_second_start_opens_the_window_of_the_first(self):
        s = self.session
        s.start_app(self.env)
        s.wait_tray()
        page = Page(s.app.pid)
        page.wait_find("heading", "Connect this computer")
        close_window("Kestrove setup", lambda: not page.setup_windows(), "the setup window to go")

        second = subprocess.run([APP], env=dict(os.environ, **self.env), timeout=30,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        # The first app opens its window; one tray item in the session.
        page.wait_find("heading", "Connect this computer")
        self.assertEqual(len(page.setup_windows()), 1)
        self.assertIsNone(s.app.poll())
        self.assertEqual({(r["sender"], r["item"]) for r in s.records("tray")}, {s.tray})

        # And again while the window is open: still one window.
        again = subprocess.run([APP], env=dict(os.environ, **self.env), timeout=30)
        self.assertEqual(again.returncode, 0)
        s.wait_menu(lambda m: "A Quit" in m)
        self.assertEqual(len(page.setup_windows()), 1)
        self.assertEqual({(r["sender"], r["item"]) for r in s.records("tray")}, {s.tray})

    def test_version_and_help_need_no_display_or_bus(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        cases = [(["--version"], 0, "Kestrove 0.1.0\n", ""),
                 (["--help"], 0, "Usage: kestrove [--version | --help]\n", ""),
                 (["--no-such-option"], 2, "", "kestrove: unknown argument '--no-such-option'\n")]
        for args, code, out_start, err_start in cases:
            with self.subTest(args=args):
                run = subprocess.run([APP] + args, env=env, timeout=30,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.assertEqual(run.returncode, code)
                self.assertTrue(run.stdout.startswith(out_start), run.stdout)
                self.assertTrue(run.stderr.startswith(err_start), run.stderr)
        self.assertEqual(self.session.records("tray"), [])


if __name__ == "__main__":
    run_tests()
