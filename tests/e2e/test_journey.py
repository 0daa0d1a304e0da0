#!/usr/bin/python3
"""A new user's whole journey with the demo collector, on a fresh HOME:
the setup window opens by itself, pairing succeeds, the projects show their
services, a vendor token is tested, the picker lists accounts and projects,
choosing one connects the service, the ready services are announced, and
"Open web app" opens the dashboard. Tokens end up in the secret store only.
A second start, now paired, opens no window."""
import os
import stat
import subprocess
import time
import unittest

from atspi_page import Page
from harness import APP, DEMO_COLLECTOR, Session, run_tests, screenshot, wait_for

COLLECTOR_TOKEN = "kct-journey-7f3a9c"
VENDOR_TOKEN = "sk-vendor-journey-51e2d8"
WEBSITE = "https://Dash.Example.com/"


def secret_tool_lookup(service):
    result = subprocess.run(["secret-tool", "lookup", "service", service, "account", "kestrove-collector"],
                            capture_output=True, text=True)
    return result.stdout if result.returncode == 0 else None


class Journey(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        tmp = self.session.tmp
        self.record = os.path.join(tmp, "collector-calls.log")
        # The collector as the app sees it: a wrapper that records every
        # run's arguments and environment, then runs the demo collector.
        self.collector = os.path.join(tmp, "collector")
        with open(self.collector, "w") as f:
            f.write(f'#!/bin/sh\n{{ echo "ARGS $*"; env; }} >> "{self.record}"\nexec "{DEMO_COLLECTOR}" "$@"\n')
        os.chmod(self.collector, 0o755)
        # The desktop's link handler, recording what it is asked to open.
        bin_dir = os.path.join(tmp, "bin")
        os.makedirs(bin_dir)
        self.opened = os.path.join(tmp, "opened.log")
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{self.opened}"\n')
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        self.env = {"KESTROVE_COLLECTOR_BIN": self.collector,
                    "KESTROVE_DEMO_STATE": os.path.join(tmp, "demo-state"),
                    "PATH": bin_dir + ":" + os.environ["PATH"]}

    def tearDown(self):
        self.session.close()

    def test_pair_connect_and_restart(self):
        s = self.session
        home = os.environ["HOME"]
        s.start_app(self.env)
        s.wait_tray()
        page = Page(s.app.pid)

        # 1. Not paired: the setup window opens by itself with the pairing form.
        page.wait_find("heading", "Connect this computer")
        page.type_into("Kestrove website", WEBSITE)
        page.type_into("Collector token", f"  {COLLECTOR_TOKEN}  ")
        page.press("Connect computer")

        # 2. Paired: the project cards with their services.
        page.wait_find("heading", "Atlas")
        page.wait_find("heading", "Borealis")
        page.wait_text("Create a Corvid token, paste it here, and Kestrove will show the projects it can access.")
        page.wait_text("Your saved Skiff connection is ready. Choose which project belongs here.")
        screenshot("journey-paired")

        self.assertEqual(secret_tool_lookup("KESTROVE_COLLECTOR_TOKEN"), COLLECTOR_TOKEN)
        config = os.path.join(home, ".config/kestrove/config.json")
        with open(config, "rb") as f:
            self.assertEqual(f.read(), b'{\n  "serverUrl": "https://dash.example.com"\n}\n')
        self.assertEqual(stat.S_IMODE(os.stat(config).st_mode), 0o600)
        installed = os.path.join(os.environ["XDG_DATA_HOME"], "kestrove/kestrove-collector")
        self.assertEqual(stat.S_IMODE(os.stat(installed).st_mode), 0o755)
        # Paired: the app starts with the session from now on.
        autostart = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart/com.plovenik.kestrove.desktop")
        with open(autostart) as f:
            self.assertIn(f'\nExec="{os.path.realpath(APP)}"\n', f.read())
        with open(self.record) as f:
            self.assertIn("ARGS install", f.read())
        menu = s.wait_menu(lambda m: "A Open web app" in m, what="the paired menu")
        self.assertIn("L … Atlas · usage", menu)
        # Each name from the collector sits inside directional isolates.
        self.assertIn("… \u2068Atlas\u2069 · \u2068usage\u2069", [item.label for item in s.menu()])

        # 3. A vendor token is tested; the picker lists accounts and projects.
        page.type_into("Corvid token", VENDOR_TOKEN)
        page.press("Connect")
        page.wait_text("Account or organization")
        page.wait_text("✓ Connected as dana@example.com")
        screenshot("journey-picker")
        self.assertEqual(secret_tool_lookup("KESTROVE_CORVID_TOKEN"), VENDOR_TOKEN)

        # 4. Choosing the project connects the service, on the page and in the menu.
        page.press("Use this project")
        # The saved Corvid token now also serves Borealis; Atlas's Corvid
        # service is connected.
        page.wait_text("Your saved Corvid connection is ready.")
        wait_for(lambda: "Create a Corvid token" not in page.text(), what="the token form to go")
        s.wait_menu(lambda m: "L ✓ Atlas · usage" in m, what="the connected service in the menu")
        screenshot("journey-connected")

        # 5. Ready services were announced once, after pairing (four ready):
        # connecting one (three left) is no news, and refreshes stay quiet.
        self.assertEqual(s.notifications(), [("Kestrove", "2 projects have services ready to connect")])

        # 6. "Open web app" hands the dashboard address to the link handler.
        s.click("Open web app")
        wait_for(lambda: os.path.exists(self.opened), what="the link handler")
        with open(self.opened) as f:
            self.assertEqual(f.read(), "https://dash.example.com\n")

        # 7. The tokens are nowhere but in the secret store.
        with open(self.record, "rb") as f:
            calls = f.read()
        for token in (COLLECTOR_TOKEN, VENDOR_TOKEN):
            self.assertNotIn(token.encode(), calls, "a token reached a collector's arguments or environment")
            for folder in (home, os.environ["XDG_CONFIG_HOME"], os.environ["XDG_STATE_HOME"], os.environ["XDG_DATA_HOME"],
                           os.environ["XDG_CACHE_HOME"], s.tmp):
                for dirpath, _dirs, files in os.walk(folder):
                    for name in files:
                        path = os.path.join(dirpath, name)
                        try:
                            with open(path, "rb") as f:
                                self.assertNotIn(token.encode(), f.read(), f"{token} found in {path}")
                        except OSError:
                            pass

        # 8. Paired now: a second start opens no window.
        s.click("Quit")
        self.assertEqual(s.app.wait(10), 0)
        s.start_app(self.env)
        s.wait_tray()
        s.wait_menu(lambda m: m and m[0].startswith("L ● "), what="the menu of the second start")
        time.sleep(2)
        self.assertEqual(Page(s.app.pid).setup_windows(), [])


if __name__ == "__main__":
    run_tests()
