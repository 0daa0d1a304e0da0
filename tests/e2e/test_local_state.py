#!/usr/bin/python3
"""Local state a user can break or outgrow: a settings file left damaged (as
a full disk leaves it) opens the setup window with a notice that names it,
and pairing again replaces it; after an upgrade, a paired computer's
installed collector is brought up to date at start, once."""
import filecmp
import os
import stat
import unittest

from atspi_page import Page
from harness import DEMO_COLLECTOR, Session, pair_this_computer, run_tests, screenshot, wait_for

WEBSITE = "https://dash.example.com"
TOKEN = "kct-local-state-88c1"


class LocalState(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        tmp = self.session.tmp
        self.record = os.path.join(tmp, "collector-calls.log")
        open(self.record, "w").close()
        # The app's collector: records each run, then runs the demo collector.
        self.collector = os.path.join(tmp, "collector")
        with open(self.collector, "w") as f:
            f.write(f'#!/bin/sh\necho "ARGS $*" >> "{self.record}"\nexec "{DEMO_COLLECTOR}" "$@"\n')
        os.chmod(self.collector, 0o755)
        self.env = {"KESTROVE_COLLECTOR_BIN": self.collector,
                    "KESTROVE_DEMO_STATE": os.path.join(tmp, "demo-state")}
        self.config = os.path.join(os.environ["HOME"], ".config/kestrove/config.json")
        self.installed = os.path.join(os.environ["XDG_DATA_HOME"], "kestrove/kestrove-collector")
        self.errors = os.path.join(tmp, "stderr.txt")

    def tearDown(self):
        self.session.close()

    def runs(self):
        with open(self.record) as f:
            return f.read().splitlines()

    def stderr(self):
        with open(self.errors, errors="replace") as f:
            return f.read()

    def test_a_damaged_settings_file_is_told_and_replaced_by_pairing(self):
        s = self.session
        pair_this_computer()
        with open(self.config, "w"):
            pass  # empty, as a write on a full disk left it
        notice = (f"The settings file {self.config} could not be read: it is empty. "
                  "Connecting again replaces it.")
        with open(self.errors, "w") as err:
            s.start_app(self.env, stderr=err)
        s.wait_tray()
        wait_for(lambda: notice in self.stderr(), what="the notice on standard error")

        page = Page(s.app.pid)
        page.wait_find("heading", "Connect this computer")
        page.wait_text(notice)
        screenshot("setup-window-damaged-settings")

        page.type_into("Kestrove website", WEBSITE)
        page.type_into("Collector token", TOKEN)
        page.press("Connect computer")
        page.wait_find("heading", "Atlas")
        wait_for(lambda: notice not in page.text(), what="the notice to go")
        with open(self.config, "rb") as f:
            self.assertEqual(f.read(), b'{\n  "serverUrl": "https://dash.example.com"\n}\n')
        self.assertEqual(stat.S_IMODE(os.stat(self.config).st_mode), 0o600)
        self.assertEqual(os.listdir(os.path.dirname(self.config)), ["config.json"])

    def test_an_upgrade_updates_the_installed_collector_once(self):
        s = self.session
        pair_this_computer()
        os.makedirs(os.path.dirname(self.installed), exist_ok=True)
        with open(self.installed, "w") as f:
            f.write(f'#!/bin/sh\necho "OLD $*" >> "{self.record}"\n')
        os.chmod(self.installed, 0o755)

        s.start_app(self.env)
        s.wait_tray()
        wait_for(lambda: "ARGS install" in self.runs(), what="install by the new copy")
        self.assertTrue(filecmp.cmp(self.installed, self.collector, shallow=False))
        s.stop_app()
        self.assertEqual([run for run in self.runs() if "install" in run], ["ARGS install"])
        self.assertFalse([run for run in self.runs() if run.startswith("OLD")])

        # The next start finds it up to date: nothing is copied or run. The
        # check comes with the first refresh; a wrong copy would be made by
        # the time that refresh has shown its menu.
        before = os.stat(self.installed).st_ino
        statuses = self.runs().count("ARGS status --json")
        s.start_app(self.env)
        s.wait_tray()
        wait_for(lambda: self.runs().count("ARGS status --json") > statuses, what="the first refresh")
        s.wait_menu(lambda m: "A Refresh status" in m, what="the refreshed menu")
        s.stop_app()
        self.assertEqual(os.stat(self.installed).st_ino, before)
        self.assertEqual([run for run in self.runs() if "install" in run], ["ARGS install"])
        self.assertFalse([body for _, body in s.notifications() if "could not update" in body])


if __name__ == "__main__":
    run_tests()
