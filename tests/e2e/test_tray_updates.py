#!/usr/bin/python3
"""The refresh timer's ticks as a status-bar host sees them: an unchanged
status sends nothing over the bus, and a changed one is applied to the
exported menu in place. Waits for two real ticks, with the refresh period
shortened to a few seconds (the 60 s default is a unit test's)."""
import json
import os
import time
import unittest

from gi.repository import GLib

from harness import Session, pair_this_computer, run_tests

STATUS = {"ok": True, "server": {"ok": True, "collector": "studio", "services": [
    {"product": {"name": "Atlas"}, "connector": "usage"},
    {"product": {"name": "Atlas"}, "connector": "billing"},
]}}
TICK_SECONDS = 5


class TimerTicks(unittest.TestCase):
    def setUp(self):
        self.session = s = Session()
        pair_this_computer()  # so that no window opens
        self.status = os.path.join(s.tmp, "status.json")
        self.runs = os.path.join(s.tmp, "runs")
        self.write_status(STATUS)
        collector = os.path.join(s.tmp, "collector")
        with open(collector, "w") as f:
            f.write(f'#!/bin/sh\necho "$1" >> "{self.runs}"\n[ "$1" = status ] && exec cat "{self.status}"\n'
                    'echo "{}"\n')
        os.chmod(collector, 0o755)
        self.signals = []
        s.bus.signal_subscribe(None, "com.canonical.dbusmenu", None, None, None, 0,
                               lambda _c, _sender, _path, _iface, name, _args: self.signals.append(name))
        s.start_app({"KESTROVE_COLLECTOR_BIN": collector, "KESTROVE_REFRESH_SECONDS": str(TICK_SECONDS)})
        s.wait_tray()

    def tearDown(self):
        self.session.close()

    def write_status(self, status):
        with open(self.status + ".new", "w") as f:
            json.dump(status, f)
        os.replace(self.status + ".new", self.status)

    def status_runs(self):
        with open(self.runs) as f:
            return f.read().split().count("status")

    def pump_until(self, predicate, timeout, what):
        """Runs this process's main loop (which receives the signals) until
        predicate() is true."""
        deadline = time.monotonic() + timeout
        context = GLib.MainContext.default()
        while not predicate():
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}")
            while context.pending():
                context.iteration(False)
            time.sleep(0.05)

    def layout(self):
        """The menu, once every signal the app sent before answering has been
        received (they come in order on one connection)."""
        revision, (_id, _props, children) = self.session.menu_call(
            "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)
        return revision, [(c[0], c[1].get("label", "")) for c in children]

    def wait_tick(self):
        """Waits for the next timer refresh to have run the collector and for
        its result to be handled."""
        runs = self.status_runs()
        self.pump_until(lambda: self.status_runs() > runs, TICK_SECONDS + 30, "a timer tick")
        time.sleep(1)  # the hand-off after the run
        self.layout()

    def test_ticks_send_only_what_changed(self):
        s = self.session
        s.wait_menu(lambda m: "L … Atlas · billing" in m, what="the status menu")
        before_revision, before = self.layout()
        self.signals.clear()

        self.wait_tick()  # same status
        revision, items = self.layout()
        self.assertEqual(self.signals, [], "an unchanged status sent something")
        self.assertEqual((revision, items), (before_revision, before))

        changed = json.loads(json.dumps(STATUS))
        changed["server"]["services"][1].update(satisfiedBy="KESTROVE_ATLAS_TOKEN", mappingComplete=True)
        self.write_status(changed)
        self.wait_tick()
        # The server announces property changes from an idle callback, which
        # may come after an answer it has already given.
        self.pump_until(lambda: "ItemsPropertiesUpdated" in self.signals, 20, "the relabel")
        revision, items = self.layout()
        self.assertNotIn("LayoutUpdated", self.signals)
        self.assertIn("ItemsPropertiesUpdated", self.signals)
        self.assertEqual(revision, before_revision)
        # The same items, one relabelled.
        self.assertEqual([i for i, _ in items], [i for i, _ in before])
        relabelled = [(old, new) for (_, old), (_, new) in zip(before, items) if old != new]
        self.assertEqual(relabelled, [("… \u2068Atlas\u2069 · \u2068billing\u2069",
                                       "✓ \u2068Atlas\u2069 · \u2068billing\u2069")])


if __name__ == "__main__":
    run_tests()
