#!/usr/bin/python3
"""The setup window on sway (Wayland), left behind on another workspace.

A request without an activation token (a second start from a terminal, the
tray menu) brings the window to the workspace the user is on: it is mapped
afresh, with its page as it was, and it never asks sway for a token of its
own (sway logs no "Rejecting"). A request that carries a token (a second
start's, a notification click's) reaches sway, which marks the window (its
default for an activation on a hidden workspace).

sway refuses to run as root: as root (CI) it runs as the unprivileged user
"nobody", in a private folder it owns; the app and this test stay root and
reach it through its socket."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from gi.repository import GLib

from harness import APP, Session, processes, run_tests, wait_for
from sway import Sway

APP_ID = "com.plovenik.kestrove"
TOKEN_HELPER = os.environ.get("KESTROVE_TEST_ACTIVATION_TOKEN", "")


def status_with_service_to_connect():
    service = {"product": {"name": "Borealis"}, "vendorName": "Stratus", "connector": "stratus"}
    return {"ok": True, "server": {"collector": "desk-box", "ok": True, "services": [service]}}


@unittest.skipUnless(shutil.which("sway") and shutil.which("swaymsg"), "sway is not installed")
@unittest.skipUnless(TOKEN_HELPER, "the activation token helper was not built")
class SwayWindow(unittest.TestCase):
    def setUp(self):
        self.session = Session(notification_capabilities=("body", "actions"))
        self.folder = tempfile.mkdtemp(prefix="kestrove-sway-")
        self.sway = Sway(self.folder)
        self.as_user = self.sway.as_user
        self.sway_log_path = self.sway.log_path
        self.wayland_display = self.sway.wayland_display
        self.swaysock = self.sway.swaysock
        self.env = {"WAYLAND_DISPLAY": self.wayland_display, "GDK_BACKEND": "wayland", "DISPLAY": ""}

    def tearDown(self):
        # The window program ends with the app; sway goes after it.
        app = self.session.app
        windows = [pid for pid, row in processes().items()
                   if app is not None and row[0] == app.pid and row[2].startswith("kestrove-setup")]
        self.session.close()
        try:
            wait_for(lambda: not any(pid in processes() for pid in windows), 10, what="the window program to end")
        finally:
            self.sway.stop()
            shutil.rmtree(self.folder, ignore_errors=True)

    # --- sway ----------------------------------------------------------------
    def swaymsg(self, *args):
        out = subprocess.run(self.as_user + ["swaymsg", "-s", self.swaysock] + list(args), capture_output=True,
                             text=True, timeout=10, check=True)
        return json.loads(out.stdout) if out.stdout.strip() else None

    def window(self):
        """The setup window's node in sway's tree (and its workspace's name), or None."""
        def walk(node, workspace):
            if node.get("type") == "workspace":
                workspace = node.get("name")
            if node.get("app_id") == APP_ID:
                return dict(node, workspace=workspace)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child, workspace)
                if found:
                    return found
            return None
        return walk(self.swaymsg("-t", "get_tree"), None)

    def focused_workspace(self):
        return [w["name"] for w in self.swaymsg("-t", "get_workspaces") if w["focused"]]

    def rejections(self):
        with open(self.sway_log_path) as f:
            return [line.strip() for line in f if "Rejecting" in line]

    def token(self):
        out = subprocess.run([TOKEN_HELPER, APP_ID], env=dict(os.environ, WAYLAND_DISPLAY=self.wayland_display),
                             capture_output=True, text=True, timeout=10, check=True)
        return out.stdout.strip()

    def leave_window(self, to):
        """The user goes to another workspace; the window stays behind.
        Answers the window's workspace."""
        left = self.window()["workspace"]
        self.swaymsg("workspace", to)
        wait_for(lambda: self.focused_workspace() == [to], what=f"workspace {to}")
        window = self.window()
        self.assertEqual((window["workspace"], window["focused"], window["urgent"]), (left, False, False))
        return left

    def come_back(self, to):
        """The user goes back to the window: sway focuses it and clears its mark."""
        self.swaymsg("workspace", to)
        wait_for(lambda: (lambda w: w and w["focused"] and not w["urgent"])(self.window()),
                 what="the window focused again")

    def comes_to(self, workspace, what):
        """The window is on `workspace`, the one the user is on, with the focus."""
        wait_for(lambda: (lambda w: w and w["workspace"] == workspace and w["focused"])(self.window()),
                 what=f"the window on workspace {workspace} with the focus after {what}")
        self.assertEqual(self.focused_workspace(), [workspace])

    def second_start(self, token=None):
        env = dict(os.environ, **self.env)
        for name in ("XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"):
            env.pop(name, None)
        if token is not None:
            env["XDG_ACTIVATION_TOKEN"] = token
        second = subprocess.run([APP], env=env, timeout=30, capture_output=True, text=True)
        self.assertEqual(second.returncode, 0, second.stderr)

    # --- the test --------------------------------------------------------------
    def test_a_window_on_another_workspace_comes_to_the_user(self):
        s = self.session
        status = os.path.join(s.tmp, "status.json")
        with open(status, "w") as f:
            json.dump(status_with_service_to_connect(), f)
        collector = os.path.join(s.tmp, "collector")
        with open(collector, "w") as f:
            f.write(f'#!/bin/sh\n[ "$1" = status ] && cat \'{status}\'\n')
        os.chmod(collector, 0o755)
        config = os.path.join(os.environ["HOME"], ".config/kestrove/config.json")
        os.makedirs(os.path.dirname(config), exist_ok=True)
        with open(config, "w") as f:
            f.write('{"serverUrl": "https://dash.example.com"}\n')
        os.chmod(config, 0o600)
        subprocess.run(["secret-tool", "store", "--label=token", "service", "KESTROVE_COLLECTOR_TOKEN",
                        "account", "kestrove-collector"], input="kct-desk", text=True, check=True)

        s.start_app(dict(self.env, KESTROVE_COLLECTOR_BIN=collector))
        s.wait_tray()
        [notice] = wait_for(lambda: s.records("notification"), what="the ready-services notification")
        self.assertEqual(notice["actions"], ["default", "Open project setup"])

        # Opened by a second start (from a terminal: no token); it comes up
        # where the user is.
        self.second_start()
        window = wait_for(self.window, 60, what="the setup window")
        self.assertEqual(window["workspace"], "1")
        wait_for(lambda: self.window()["focused"], what="the new window to have the focus")

        # Asked for again with no token, from another workspace: the window
        # comes to the user's workspace, and nothing is asked that sway
        # refuses.
        self.leave_window("2")
        self.second_start()
        self.comes_to("2", "a second start without a token")
        # The same from the tray menu.
        self.leave_window("3")
        s.click("Open project setup…")
        self.comes_to("3", "the tray menu")
        self.assertEqual(self.rejections(), [])
        # Still the same window program and page.
        self.assertEqual(len([p for p, row in processes().items()
                              if row[0] == s.app.pid and row[2].startswith("kestrove-setup")]), 1)

        # A click on the notification: the server's token marks the window.
        at = self.leave_window("4")
        s.click_notification(notice["id"], token=self.token())
        wait_for(lambda: self.window()["urgent"], what="the window marked after the click")
        self.assertEqual(self.rejections(), [])
        self.come_back(at)

        # A second start by a launcher that hands on its token.
        at = self.leave_window("5")
        self.second_start(self.token())
        wait_for(lambda: self.window()["urgent"], what="the window marked after a second start with a token")
        self.assertEqual(self.rejections(), [])
        self.come_back(at)

        # A tray host that hands a token before it activates the item (as
        # Plasma and GNOME's extension do): the activation uses it.
        at = self.leave_window("6")
        self.item_call("ProvideXdgActivationToken", GLib.Variant("(s)", (self.token(),)))
        self.item_call("Activate", GLib.Variant("(ii)", (0, 0)))
        wait_for(lambda: self.window()["urgent"], what="the window marked after the host's token and Activate")
        self.assertEqual(self.rejections(), [])
        self.assertIsNone(s.app.poll())

    def item_call(self, method, args):
        sender, path = self.session.tray
        self.session.bus.call_sync(sender, path, "org.kde.StatusNotifierItem", method, args, None, 0, 5000, None)


if __name__ == "__main__":
    run_tests()
