#!/usr/bin/python3
"""A keyring that answers but refuses: the computer was paired, its keyring
is locked at start, and the user dismisses the unlock prompt. The app does
not take that for an unpaired computer: it asks once, says on standard error
and at the top of the setup page that the keyring refused (and what to do),
and opens the window with that explanation."""
import os
import subprocess
import time
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from atspi_page import Page, _walk, has_role  # noqa: E402
from harness import DEMO_COLLECTOR, Session, pair_this_computer, run_tests, screenshot, wait_for  # noqa: E402

LOCKED = "The keyring on this desktop is locked and was not unlocked"


def prompt_cancel_button():
    """The Cancel button of the keyring's unlock prompt, once it shows."""
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or "prompter" not in (app.get_name() or ""):
                continue
            for node in _walk(app):
                if has_role(node, "push button") and node.get_name() == "Cancel":
                    return node
        except Exception:
            continue
    return None


class KeyringRefused(unittest.TestCase):
    def setUp(self):
        pair_this_computer()
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                        "--object-path", "/org/freedesktop/secrets", "--method",
                        "org.freedesktop.Secret.Service.Lock", "['/org/freedesktop/secrets/collection/login']"],
                       check=True, stdout=subprocess.DEVNULL)
        self.session = Session()
        self.errors = os.path.join(self.session.tmp, "stderr.txt")

    def tearDown(self):
        self.session.close()

    def stderr(self):
        with open(self.errors, errors="replace") as f:
            return f.read()

    def test_a_dismissed_unlock_prompt_is_explained_not_taken_for_unpaired(self):
        s = self.session
        with open(self.errors, "w") as err:
            s.start_app({"KESTROVE_COLLECTOR_BIN": DEMO_COLLECTOR,
                         "KESTROVE_DEMO_STATE": os.path.join(s.tmp, "demo-state")}, stderr=err)
        s.wait_tray()
        cancel = wait_for(prompt_cancel_button, timeout=30, what="the keyring's unlock prompt")
        screenshot("keyring-unlock-prompt")
        cancel.get_action_iface().do_action(0)

        said = wait_for(lambda: (lambda t: t if LOCKED in t else None)(self.stderr()),
                        what="the keyring notice on standard error")
        self.assertIn(f"kestrove: {LOCKED}", said)
        self.assertIn("cannot tell whether this computer is paired", said)
        page = Page(s.app.pid)
        page.wait_text(LOCKED)
        screenshot("setup-window-keyring-locked")
        # Asked once: no second prompt comes up for the other names, or for
        # the page.
        wait_for(lambda: prompt_cancel_button() is None, timeout=10, what="the prompt to go")
        time.sleep(2)
        self.assertIsNone(prompt_cancel_button())
        self.assertIsNone(s.app.poll())


if __name__ == "__main__":
    run_tests()
