#!/usr/bin/python3
"""A watcher whose bus name is owned before it is ready, as at a login
where a session service owns org.kde.StatusNotifierWatcher and loads the
watcher only when a panel asks for it: until then it answers "no such
object". The app asks again, less often as time goes on, and registers
soon after the watcher is ready, at once when the watcher announces a
host or takes another item; it tells no one there is no tray meanwhile. A watcher that refuses
the item is not asked again."""
import os
import time
import unittest

from harness import DEMO_COLLECTOR, Session, pair_this_computer, run_tests, wait_for

NOTICE = "Kestrove has no tray icon here"


class WatcherNotReady(unittest.TestCase):
    def start(self, services_env, env=None):
        self.session = s = Session(notification_capabilities=("body", "actions"), services_env=services_env)
        pair_this_computer()  # no window at start
        self.log = os.path.join(s.tmp, "app.log")
        app_env = {"KESTROVE_COLLECTOR_BIN": DEMO_COLLECTOR,
                   "KESTROVE_DEMO_STATE": os.path.join(s.tmp, "demo-state")}
        app_env.update(env or {})
        with open(self.log, "w") as log:
            s.start_app(app_env, stderr=log)
        return time.monotonic()

    def tearDown(self):
        self.session.close()

    def ours(self, kind):
        return [r for r in self.session.records(kind) if self.session.app_owns(r["sender"])]

    def registered_after_ready(self):
        s = self.session
        s.wait_tray(timeout=40)
        [ready] = s.records("watcher_ready")
        [registered] = self.ours("tray")
        return registered["at"] - ready["at"]

    def test_registers_soon_after_the_watcher_is_ready(self):
        started = self.start({"KESTROVE_FAKE_WATCHER_READY_AFTER": "3"}, {"KESTROVE_NO_TRAY_NOTICE_SECONDS": "6"})
        self.assertLess(self.registered_after_ready(), 4.0)
        tries = [r["at"] for r in self.ours("tray_not_ready")]
        self.assertGreaterEqual(len(tries), 2)
        # Asked again with growing waits, not in a busy loop.
        gaps = [b - a for a, b in zip(tries, tries[1:])]
        self.assertEqual(gaps, sorted(gaps))
        self.assertGreater(gaps[0], 0.3)
        # The notice's time has passed: a tray took the icon before it.
        time.sleep(max(0.0, started + 8 - time.monotonic()))
        self.assertEqual([r for r in self.session.records("notification") if r["summary"] == NOTICE], [])
        self.assertEqual(len(self.ours("tray")), 1)
        self.assertIsNone(self.session.app.poll())

    def test_a_watcher_that_says_it_is_ready_is_asked_at_once(self):
        # Ready just after the fifth try: the next would come 8 s later, the
        # watcher's word brings it now.
        for signal in ("StatusNotifierHostRegistered", "StatusNotifierItemRegistered"):
            with self.subTest(signal=signal):
                self.start({"KESTROVE_FAKE_WATCHER_READY_AFTER_TRIES": "5", "KESTROVE_FAKE_WATCHER_ANNOUNCES": signal})
                self.assertLess(self.registered_after_ready(), 2.5)
                self.assertEqual(len(self.ours("tray_not_ready")), 5)
                self.assertEqual(len(self.ours("tray")), 1)
                self.session.close()

    def test_a_refusal_is_not_asked_again(self):
        self.start({"KESTROVE_FAKE_WATCHER_REFUSES": "1"})
        wait_for(lambda: self.ours("tray_refused"), what="the watcher to refuse the item")
        time.sleep(5)  # tries again would have come by now
        self.assertEqual(len(self.ours("tray_refused")), 1)
        self.assertIsNone(self.session.app.poll())
        with open(self.log) as f:
            self.assertIn("This watcher takes no items", f.read())


if __name__ == "__main__":
    run_tests()
