#!/usr/bin/python3
"""A panel that hosts only XEmbed tray icons (trayer; as i3bar, polybar or
tint2 do) and no StatusNotifierItems: a few seconds after start the app's
icon appears in it all the same, follows the attention state, and both
clicks show the menu; the user is not told that the desktop shows no tray
icons, and nothing critical is logged."""
import os
import subprocess
import unittest

from harness import Session, pair_this_computer, run_tests
from hosts import (Collector, app_env, click, follows_attention, key, menu_open, no_attention, wait_look)


class XEmbedTray(unittest.TestCase):
    def setUp(self):
        self.session = s = Session(notification_capabilities=("body", "actions"), watcher=False)
        self.tray = subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "left", "--widthtype", "percent", "--width", "100",
             "--heighttype", "pixel", "--height", "32", "--tint", "0xf0f0f0", "--transparent", "true", "--alpha", "0"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        pair_this_computer()  # no window at start
        self.collector = Collector(s.tmp)
        self.log = os.path.join(s.tmp, "app.log")
        with open(self.log, "w") as log:
            s.start_app(app_env(self.collector), stderr=log)
        # No watcher lists the item: its menu is reached at the app's own name.
        s.tray = ("com.plovenik.kestrove", "/StatusNotifierItem")

    def tearDown(self):
        self.session.close()
        self.tray.terminate()
        self.tray.wait()

    def test_icon_and_menu_in_an_xembed_tray(self):
        s = self.session
        wait_look(no_attention, "xembed-started", "the icon in the XEmbed tray", timeout=30)
        follows_attention(s, self.collector, "xembed")
        for button in (1, 3):
            click(button)
            wait_look(menu_open, f"xembed-click-{button}", f"the menu after a click of button {button}")
            key("Escape")
            wait_look(lambda seen: not menu_open(seen), f"xembed-click-{button}-closed", "the menu to close")
        self.assertEqual([r for r in s.records("notification") if "tray icons" in r["summary"]], [])
        with open(self.log) as f:
            self.assertNotIn("CRITICAL", f.read())


if __name__ == "__main__":
    run_tests()
