#!/usr/bin/python3
"""The app watches over the collector rather than trusting it to answer:
a stuck `status` or `run` ends at its time limit (set short here with
KESTROVE_COLLECTOR_TIMEOUT_SECONDS) and the tray recovers; a "Poll now"
pressed during a refresh runs once after it; closing the setup window ends
its pairing, which then saves nothing; and Quit, SIGTERM, SIGINT, SIGHUP
and the end of the session bus leave no collector and no window program
running, with exit status 0 (the bus: the app's runs end before it does),
not even a window program that ignores SIGTERM. Each test prints how long the app took to act."""
import os
import signal
import subprocess
import time
import unittest

from atspi_page import Page
from harness import Session, close_window, pair_this_computer, processes, run_tests, wait_for

STUBBORN_WINDOW = os.environ.get("KESTROVE_TEST_STUBBORN_WINDOW", "")
STATUS = '{"ok": true, "server": {"ok": true, "collector": "studio"}}'

# Every run logs its subcommand and pid. What a subcommand does depends on
# files in the collector's folder: "status-stuck" and "run-stuck" make those
# answer nothing while they exist (the tests remove them only at their end,
# so that nothing is left behind should the app leave its runs running);
# "status-hold" makes status wait until it is removed; pair-check waits for
# "pair-go".
COLLECTOR = """#!/bin/sh
d=$(dirname "$0")
echo "$1 $$" >> "$d/runs"
case "$1" in
  status)
    while [ -e "$d/status-stuck" ]; do sleep 0.1; done
    while [ -e "$d/status-hold" ]; do sleep 0.05; done
    echo '%s';;
  run)
    while [ -e "$d/run-stuck" ]; do sleep 0.1; done
    exit 0;;
  pair-check)
    cat > /dev/null
    while [ ! -e "$d/pair-go" ]; do sleep 0.05; done
    echo '{"serverUrl": "https://first.example.test"}';;
  install) exit 0;;
esac
""" % STATUS


def secret_tool_lookup(service):
    result = subprocess.run(["secret-tool", "lookup", "service", service, "account", "kestrove-collector"],
                            capture_output=True, text=True)
    return result.stdout if result.returncode == 0 else None


def ended(pid):
    """Whether the process is gone (or a zombie waiting to be reaped)."""
    row = processes().get(pid)
    return row is None or row[3] == "Z"


def group_left(group):
    """Live processes of a process group (a run leads one of its own)."""
    return [pid for pid, row in processes().items() if row[1] == group and row[3] != "Z"]


class Supervision(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.dir = os.path.join(self.session.tmp, "collector-folder")
        os.makedirs(self.dir)
        self.collector = os.path.join(self.dir, "collector")
        with open(self.collector, "w") as f:
            f.write(COLLECTOR)
        os.chmod(self.collector, 0o755)

    def tearDown(self):
        self.session.close()
        for name in ("status-stuck", "run-stuck", "status-hold"):
            self.remove(name)
        self.touch("pair-go")  # lets whatever was left behind end

    def touch(self, name):
        open(os.path.join(self.dir, name), "w").close()

    def remove(self, name):
        try:
            os.remove(os.path.join(self.dir, name))
        except FileNotFoundError:
            pass

    def runs(self):
        """(subcommand, pid) of every run so far."""
        try:
            with open(os.path.join(self.dir, "runs")) as f:
                return [(line.split()[0], int(line.split()[1])) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def wait_run(self, subcommand, after=0):
        """The pid of the first `subcommand` run after the first `after` runs."""
        return wait_for(lambda: next((pid for name, pid in self.runs()[after:] if name == subcommand), None),
                        what=f"a {subcommand} run")

    def start(self, limit=None, paired=True, env=None):
        config = os.path.join(os.environ["HOME"], ".config/kestrove/config.json")
        if paired:
            pair_this_computer()
        else:
            # The tests of this file share one HOME and one keyring.
            if os.path.exists(config):
                os.remove(config)
            subprocess.run(["secret-tool", "clear", "service", "KESTROVE_COLLECTOR_TOKEN", "account",
                            "kestrove-collector"], check=False)
        full = {"KESTROVE_COLLECTOR_BIN": self.collector}
        if limit is not None:
            full["KESTROVE_COLLECTOR_TIMEOUT_SECONDS"] = str(limit)
        full.update(env or {})
        self.session.start_app(full)

    def start_with_status(self, limit=None):
        """Starts the app paired and waits for its first status in the menu."""
        self.start(limit=limit)
        self.session.wait_tray()
        self.session.wait_menu(lambda m: "L ● studio" in m, what="the first status")

    def test_a_stuck_status_shows_the_limit_and_the_next_refresh_recovers(self):
        s = self.session
        self.start_with_status(limit=2)
        self.touch("status-stuck")
        before = len(self.runs())
        s.click("Refresh status")
        stuck = self.wait_run("status", before)
        clicked = time.monotonic()
        line = "L The collector did not answer within 2 seconds and was stopped."
        s.wait_menu(lambda m: line in m, timeout=30, what="the limit's text")
        print(f"status limit of 2 s: the menu said so {time.monotonic() - clicked:.1f} s after the run began")
        self.assertTrue(wait_for(lambda: ended(stuck), 5, what="the stuck collector to end"))
        self.assertIn("A Open project setup…", s.menu_text())

        self.remove("status-stuck")
        s.click("Refresh status")
        s.wait_menu(lambda m: "L ● studio" in m and line not in m, what="the status again")

    def test_a_stuck_poll_ends_at_its_limit_and_is_told(self):
        s = self.session
        self.start_with_status(limit=1)  # `run` gets 15 seconds
        self.touch("run-stuck")
        before = len(self.runs())
        s.click("Poll now")
        stuck = self.wait_run("run", before)
        started = time.monotonic()
        s.wait_menu(lambda m: "L Polling vendors…" in m, what="the poll's placeholder")
        s.wait_menu(lambda m: "L ● studio" in m, timeout=60, what="the status after the poll")
        print(f"run limit of 15 s: the menu came back {time.monotonic() - started:.1f} s after the run began")
        self.assertTrue(ended(stuck))
        self.assertEqual([n for n, _ in self.runs()[before:]], ["run", "status"])
        told = wait_for(lambda: [n for n in s.notifications() if n[0] == "Kestrove"], what="the notification")
        self.assertEqual(told, [("Kestrove", "Polling your vendors failed: "
                                             "The collector did not answer within 15 seconds and was stopped.")])

    def test_a_poll_during_a_refresh_runs_once_after_it(self):
        s = self.session
        self.start_with_status()
        self.touch("status-hold")
        before = len(self.runs())
        s.click("Refresh status")
        self.wait_run("status", before)
        s.click("Poll now")
        s.click("Poll now")
        self.remove("status-hold")
        wait_for(lambda: len(self.runs()) >= before + 3, what="the poll after the refresh")
        s.wait_menu(lambda m: "L ● studio" in m, what="the status after the poll")
        time.sleep(1)  # a second poll, were there one, would have begun
        self.assertEqual([n for n, _ in self.runs()[before:]], ["status", "run", "status"])

    def test_closing_the_window_during_a_slow_pair_check_saves_nothing(self):
        s = self.session
        self.start(paired=False)
        s.wait_tray()
        page = Page(s.app.pid)
        page.wait_find("heading", "Connect this computer")
        page.type_into("Kestrove website", "https://first.example.test")
        page.type_into("Collector token", "first-token")
        before = len(self.runs())
        page.press("Connect computer")
        checking = self.wait_run("pair-check", before)
        close_window("Kestrove setup", lambda: not page.setup_windows(), "the setup window to go")
        closed = time.monotonic()
        wait_for(lambda: ended(checking), 10, what="the pair-check to end")
        print(f"closing the window ended its pair-check {time.monotonic() - closed:.1f} s later")
        self.touch("pair-go")  # what it would have answered, had it gone on
        time.sleep(2)
        self.assertIsNone(secret_tool_lookup("KESTROVE_COLLECTOR_TOKEN"))
        self.assertFalse(os.path.exists(os.path.join(os.environ["HOME"], ".config/kestrove/config.json")))
        self.assertEqual([n for n, _ in self.runs()[before:]], ["pair-check"])
        self.assertIsNone(s.app.poll())

    def window_program(self):
        return next((pid for pid, row in processes().items()
                     if row[0] == self.session.app.pid and row[2].startswith("kestrove-setup")), None)

    def end_the_app(self, ways, env=None, hung=None):
        """For each way of ending the app: a stuck status run and an open
        window, then the app asked to end; nothing of them may be left."""
        s = self.session
        for how in ways:
            with self.subTest(how=str(how)):
                self.touch("status-stuck")
                before = len(self.runs())
                # Not paired: the window opens at start; its status never answers.
                self.start(paired=False, env=env)
                window = None
                try:
                    s.wait_tray()
                    stuck = self.wait_run("status", before)
                    window = wait_for(self.window_program, 30, what="the window program")
                    if hung:
                        wait_for(lambda: os.path.exists(hung), 30, what="the window program to hang")
                        self.assertNotEqual([p for p in group_left(window) if p != window], [],
                                            "the window program hung before it started its web process")
                    asked = time.monotonic()
                    if how == "Quit":
                        s.wait_menu(lambda m: "A Quit" in m, what="Quit")
                        s.click("Quit")
                    else:
                        s.app.send_signal(how)
                    self.assertEqual(s.app.wait(15), 0)
                    print(f"{getattr(how, 'name', how)}: the app ended {time.monotonic() - asked:.1f} s after it was asked")
                    self.assertTrue(ended(stuck), "the collector outlived the app")
                    self.assertEqual(group_left(stuck), [], "the collector's run outlived the app")
                    self.assertEqual(group_left(window), [], "the window's processes outlived the app")
                finally:
                    s.stop_app()
                    self.remove("status-stuck")
                    if hung and os.path.exists(hung):
                        os.remove(hung)
                    for pid in group_left(window) if window else []:
                        os.kill(pid, signal.SIGKILL)  # what a failed run left behind

    def test_quit_and_signals_end_every_run_and_the_window(self):
        self.end_the_app(("Quit", signal.SIGTERM, signal.SIGINT, signal.SIGHUP))

    @unittest.skipUnless(STUBBORN_WINDOW, "the stand-in for a stubborn window was not built")
    def test_a_window_that_ignores_the_request_to_end_is_killed_with_the_app(self):
        # A hung window program (a graphics stack that never comes up, say)
        # and its web processes ignore SIGTERM: they are killed after the grace.
        hung = os.path.join(self.session.tmp, "window-hung")
        self.end_the_app(("Quit", signal.SIGTERM),
                         env={"LD_PRELOAD": STUBBORN_WINDOW, "KESTROVE_TEST_WINDOW_HANG": hung}, hung=hung)

    def test_a_bad_limit_is_named_and_the_defaults_hold(self):
        s = self.session
        pair_this_computer()
        s.start_app({"KESTROVE_COLLECTOR_BIN": self.collector, "KESTROVE_COLLECTOR_TIMEOUT_SECONDS": "90s"},
                    stderr=subprocess.PIPE)
        s.wait_tray()
        s.wait_menu(lambda m: "L ● studio" in m, what="the first status")
        s.click("Quit")
        self.assertEqual(s.app.wait(15), 0)
        self.assertIn("kestrove: KESTROVE_COLLECTOR_TIMEOUT_SECONDS must be a whole number of seconds from 1 to "
                      "3600; the collector gets 2 minutes, and 30 minutes for a run\n", s.app.stderr.read().decode())
        s.app.stderr.close()

    def test_the_end_of_the_session_bus_ends_the_runs_first(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            address = bus.stdout.readline().strip()
            self.touch("status-stuck")
            # A bus of its own, which this test ends; no window (paired, and
            # the secret store is on the session's own bus: not asked here).
            self.start(env={"DBUS_SESSION_BUS_ADDRESS": address, "NO_AT_BRIDGE": "1"})
            stuck = self.wait_run("status")
            time.sleep(1)
            ended_at = time.monotonic()
            bus.terminate()
            bus.wait(10)
            self.assertEqual(self.session.app.wait(15), 0)
            print(f"bus gone: the app ended {time.monotonic() - ended_at:.1f} s later")
            self.assertTrue(ended(stuck), "the collector outlived the app")
            self.assertEqual(group_left(stuck), [], "the collector's run outlived the app")
        finally:
            if bus.poll() is None:
                bus.kill()
                bus.wait()
            bus.stdout.close()


if __name__ == "__main__":
    run_tests()
