#!/usr/bin/python3
"""A panel that comes up late, as in a slow login: xfce4-panel started
12 s after the app. The app waits for it and does not tell the user that
there is no tray; and where the panel comes only after the user was told,
the notice is withdrawn the moment the panel takes the icon."""
import os
import time
import unittest

from harness import Session, pair_this_computer, run_tests, wait_for
from hosts import Collector, XfcePanel, app_env, no_attention, registered_items, wait_look, watcher_owner

NOTICE = "Kestrove has no tray icon here"


class LatePanel(unittest.TestCase):
    def setUp(self):
        self.session = s = Session(notification_capabilities=("body", "actions"), watcher=False)
        pair_this_computer()  # no window at start
        self.collector = Collector(s.tmp)
        self.panel = XfcePanel(os.path.join(s.tmp, "panel.log"))
        self.log = os.path.join(s.tmp, "app.log")

    def tearDown(self):
        self.session.stop_app()
        self.panel.stop()
        self.session.close()

    def start_app(self, env):
        with open(self.log, "w") as log:
            self.session.start_app(dict(app_env(self.collector), **env), stderr=log)
        return time.monotonic()

    def notices(self):
        return [r for r in self.session.records("notification") if r["summary"] == NOTICE]

    def start_panel_and_wait_for_the_icon(self):
        s = self.session
        self.panel.start()
        wait_for(lambda: watcher_owner(s.bus), what="the panel's watcher")
        wait_for(lambda: any(s.app_owns(item.partition("/")[0]) for item in registered_items(s.bus)),
                 what="the panel to list the app's item")
        wait_look(no_attention, "late-panel-icon", "the icon in the late panel", timeout=30)

    def test_a_panel_12_s_late_is_waited_for(self):
        started = self.start_app({})  # the real wait
        time.sleep(max(0.0, started + 12 - time.monotonic()))
        self.start_panel_and_wait_for_the_icon()
        # Past the wait for a tray: still not told, in any words.
        time.sleep(max(0.0, started + 33 - time.monotonic()))
        self.assertEqual([r for r in self.session.records("notification") if "tray" in r["summary"].lower()], [])
        with open(self.log) as f:
            self.assertNotIn("tray", f.read().lower())

    def test_the_notice_goes_when_a_panel_takes_the_icon(self):
        self.start_app({"KESTROVE_NO_TRAY_NOTICE_SECONDS": "6"})
        notice = wait_for(self.notices, 30, what="the notice that there is no tray icon")[0]
        self.assertEqual([r for r in self.session.records("closed")], [])
        self.start_panel_and_wait_for_the_icon()
        wait_for(lambda: [r for r in self.session.records("closed") if r["id"] == notice["id"]], 10,
                 what="the notice to be withdrawn")
        self.assertEqual(len(self.notices()), 1)


if __name__ == "__main__":
    run_tests()
