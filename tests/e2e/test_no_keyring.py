#!/usr/bin/python3
"""A desktop with no Secret Service (a minimal window manager session, a
keyring daemon that is not running): the app says so at start, on standard
error and at the top of the setup page, with what to install or start; a
pairing attempt fails with the service's own words and the same advice, and
keeps what was typed.

The test moves itself, its fake desktop services and the app to a session
bus of its own that has no service folders, so that nothing can start a
keyring by D-Bus activation; accessibility stays on the session's own bus."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def move_to_a_bus_without_services():
    """Starts the bus; answers its process. Must run before any D-Bus use."""
    address = subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
         "--method", "org.a11y.Bus.GetAddress"], check=True, capture_output=True, text=True).stdout
    os.environ["AT_SPI_BUS_ADDRESS"] = address.strip().strip("(),").strip("'")
    bus = subprocess.Popen(
        ["dbus-daemon", "--config-file", os.path.join(HERE, "..", "integration", "no-services-session.conf"),
         "--nofork", "--print-address=1"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    return bus


if __name__ == "__main__":
    BUS = move_to_a_bus_without_services()

import unittest  # noqa: E402

from atspi_page import Page, character_count, text_of  # noqa: E402
from harness import DEMO_COLLECTOR, Session, run_tests, screenshot, wait_for  # noqa: E402

NO_KEYRING = "No keyring is available on this desktop, so Kestrove can neither read nor save the collector token."
SERVICE_SAID = "The name org.freedesktop.secrets was not provided by any .service files"
NOT_SAVED = "Could not save the collector token in the keyring: " + SERVICE_SAID
WEBSITE = "https://dash.example.com"
TOKEN = "kct-no-keyring-3d1f"


class NoKeyring(unittest.TestCase):
    def setUp(self):
        # Paired earlier, with a keyring that is not here now: the address
        # is on disk, the token was in the keyring.
        config = os.path.join(os.environ["HOME"], ".config", "kestrove", "config.json")
        os.makedirs(os.path.dirname(config), exist_ok=True)
        with open(config, "w") as f:
            f.write('{"serverUrl": "https://dash.example.com"}')
        os.chmod(config, 0o600)
        self.session = Session()
        self.errors = os.path.join(self.session.tmp, "stderr.txt")

    def tearDown(self):
        self.session.close()

    def stderr(self):
        with open(self.errors, errors="replace") as f:
            return f.read()

    def test_said_up_front_and_a_failed_pairing_keeps_what_was_typed(self):
        s = self.session
        with open(self.errors, "w") as err:
            s.start_app({"KESTROVE_COLLECTOR_BIN": DEMO_COLLECTOR,
                         "KESTROVE_DEMO_STATE": os.path.join(s.tmp, "demo-state")}, stderr=err)
        s.wait_tray()
        # On standard error at once, with what to install or start.
        said = wait_for(lambda: (lambda t: t if NO_KEYRING in t else None)(self.stderr()),
                        what="the keyring notice on standard error")
        self.assertIn(f"kestrove: {NO_KEYRING}", said)
        for keyring in ("gnome-keyring", "KeePassXC", "KWallet"):
            self.assertIn(keyring, said)
        self.assertIn("The keyring said: " + SERVICE_SAID, said)

        # The window opens (the token cannot be found), with the notice on top.
        page = Page(s.app.pid)
        page.wait_find("heading", "Connect this computer")
        page.wait_text(NO_KEYRING)
        self.assertIn("gnome-keyring", page.text())
        screenshot("setup-window-no-keyring")

        page.type_into("Kestrove website", WEBSITE)
        page.type_into("Collector token", TOKEN)
        page.press("Connect computer")
        page.wait_text(NOT_SAVED)
        # The address and the token are still in their fields.
        website = page.wait_find("entry", "Kestrove website", prefix=True)
        self.assertEqual(text_of(website), WEBSITE)
        token = page.wait_find("password text", "Collector token", prefix=True)
        self.assertEqual(character_count(token), len(TOKEN))
        self.assertIsNone(s.app.poll())


if __name__ == "__main__":
    try:
        run_tests()
    finally:
        BUS.terminate()
