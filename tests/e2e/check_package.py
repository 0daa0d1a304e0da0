#!/usr/bin/python3
"""Installs the built Debian package into a fresh folder (dpkg -x), starts
the installed app in the current session and reads its menu: the collector
and the setup window's program must be found beside the installed app.

    check_package.py kestrove-app_<version>_amd64.deb
"""
import os
import subprocess
import sys
import tempfile
import unittest

import harness
from atspi_page import Page
from harness import Session, run_tests


class InstalledPackage(unittest.TestCase):
    deb = None

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kestrove-deb-")
        subprocess.run(["dpkg-deb", "-x", self.deb, self.root], check=True)
        self.session = Session()

    def tearDown(self):
        self.session.close()

    def test_installed_app_runs_with_its_collector(self):
        files = ["usr/bin/kestrove", "usr/lib/kestrove/kestrove-collector",
                 "usr/lib/kestrove/kestrove-setup-window", "usr/share/applications/com.plovenik.kestrove.desktop",
                 "usr/share/icons/hicolor/256x256/apps/com.plovenik.kestrove.png",
                 "usr/share/icons/hicolor/scalable/apps/com.plovenik.kestrove-symbolic.svg",
                 "usr/share/metainfo/com.plovenik.kestrove.metainfo.xml",
                 "usr/share/doc/kestrove-app/copyright", "usr/share/doc/kestrove-app/changelog.gz",
                 "usr/share/man/man1/kestrove.1.gz"]
        for name in files:
            self.assertTrue(os.path.exists(os.path.join(self.root, name)), name)
        # Autostart is per user, written by pairing: nothing for every account.
        self.assertFalse(os.path.exists(os.path.join(self.root, "etc/xdg/autostart")))
        harness.APP = os.path.join(self.root, "usr/bin/kestrove")
        s = self.session
        env = {"KESTROVE_DEMO_STATE": os.path.join(s.tmp, "demo-state")}
        for variable in ("KESTROVE_COLLECTOR_BIN", "VARNEL_COLLECTOR_BIN"):
            os.environ.pop(variable, None)
        s.start_app(env)
        s.wait_tray()
        # The demo collector beside the installed app answers: an unpaired status.
        menu = s.wait_menu(lambda m: m and m[0].startswith("L ○ "), what="the installed app's menu")
        self.assertEqual(menu[-1], "A Quit")
        # Not paired: the setup window opens, the installed program.
        Page(s.app.pid).wait_find("heading", "Connect this computer")
        s.click("Quit")
        self.assertEqual(s.app.wait(10), 0)

    def test_relations_name_what_it_needs(self):
        def field(name):
            out = subprocess.run(["dpkg-deb", "-f", self.deb, name], check=True, capture_output=True, text=True)
            return [alternative.strip() for alternative in out.stdout.replace("\n", " ").split(",")]
        depends = field("Depends")
        # The web view cannot start without Mesa's driver; the link handler.
        for package in ("libgl1-mesa-dri", "xdg-utils"):
            self.assertIn(package, depends)
        self.assertTrue(any(p.startswith("libwebkit2gtk-4.1-0") for p in depends), depends)
        # The SVG icons are drawn by librsvg's loader.
        self.assertIn("librsvg2-common", field("Recommends"))


if __name__ == "__main__":
    InstalledPackage.deb = os.path.abspath(sys.argv.pop(1))
    run_tests()
