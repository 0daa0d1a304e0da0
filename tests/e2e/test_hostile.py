#!/usr/bin/python3
"""Collectors that misbehave: one that never exits, ones that flood their
output, one killed by a signal, ones writing bytes that are not UTF-8, one
that closes its input while the app writes a long token to it, one that
answers JSON nested a hundred thousand levels deep, and one that leaves a
process running in the background. Whatever the collector does, the app
keeps answering over D-Bus, shows the texts the product defines, and keeps
what it had saved."""
import os
import signal
import stat
import subprocess
import time
import unittest

from Xlib import X, XK, display
from Xlib.ext import xtest

from atspi_page import Atspi, Page, character_count
from harness import HERE, GLib, Session, run_tests, wait_for

SAVED_CONFIG = b'{\n  "serverUrl": "https://saved.example.com"\n}\n'
SAVED_TOKEN = "kct-saved-before-the-test"
TOKEN_SERVICE = "KESTROVE_COLLECTOR_TOKEN"
# A round trip of a main loop that waits for nothing is far below this; a
# loop blocked on the collector never answers at all.
RESPONSIVE_SECONDS = 2.0
FLOOD_BYTES = 100 * 1000 * 1000
OUTPUT_FLOOD = "The collector printed more than 16 MiB on its standard output and was stopped."
ERROR_FLOOD = "The collector wrote more than 64 KiB to its standard error and was stopped."
# How deeply the app lets JSON nest (src/base/json_read.h).
MAX_JSON_DEPTH = 256
DEEP_JSON = "[" * 100000 + "]" * 100000
# Far more than a pipe holds (64 KiB), and less than a page's text field
# takes (524288 characters).
LONG_TOKEN = "kct-" + "z" * (256 * 1024)
STATUS = '{"ok": true, "server": {"collector": "hostile-box"}}'

FAILURE_MENU_TAIL = ["-", "A Open project setup…", "A Poll now", "A Refresh status", "-", "A Quit"]


def paste(text):
    """Pastes `text` into the focused widget: puts it on the clipboard and
    presses Ctrl+V through XTest."""
    owner = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "clipboard_owner.py")],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    owner.stdin.write(text)
    owner.stdin.close()
    assert owner.stdout.readline().strip() == "ready"
    screen = display.Display()
    control = screen.keysym_to_keycode(XK.XK_Control_L)
    v = screen.keysym_to_keycode(XK.XK_v)
    for event, key in ((X.KeyPress, control), (X.KeyPress, v), (X.KeyRelease, v), (X.KeyRelease, control)):
        xtest.fake_input(screen, event, key)
    screen.sync()
    screen.close()
    return owner


def secret_lookup(service):
    result = subprocess.run(["secret-tool", "lookup", "service", service, "account", "kestrove-collector"],
                            capture_output=True, text=True)
    return result.stdout if result.returncode == 0 else None


def secret_store(service, secret):
    subprocess.run(["secret-tool", "store", "--label=saved", "service", service, "account", "kestrove-collector"],
                   input=secret, text=True, check=True)


def secret_clear(service):
    subprocess.run(["secret-tool", "clear", "service", service, "account", "kestrove-collector"], check=False)


class HostileCollectors(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.config = os.path.join(os.environ["HOME"], ".config/kestrove/config.json")
        self.pids = os.path.join(self.session.tmp, "collector.pids")
        self.collector = os.path.join(self.session.tmp, "collector")

    def tearDown(self):
        self.session.close()
        self.kill_leftover_collectors()

    def kill_leftover_collectors(self):
        """Kills the collector runs still alive (the app never stops a child
        itself); a recorded id now used by another program is left alone."""
        if not os.path.exists(self.pids):
            return
        with open(self.pids) as f:
            pids = {int(line) for line in f if line.strip()}
        for pid in pids:
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read()
                if self.collector.encode() in command or command == b"sleep\x00100000\x00":
                    os.kill(pid, signal.SIGKILL)
            except (FileNotFoundError, ProcessLookupError):
                pass

    # --- fixtures ----------------------------------------------------------
    def save_state(self):
        """A paired computer: a config file and a collector token."""
        os.makedirs(os.path.dirname(self.config), exist_ok=True)
        with open(self.config, "wb") as f:
            f.write(SAVED_CONFIG)
        os.chmod(self.config, 0o600)
        secret_store(TOKEN_SERVICE, SAVED_TOKEN)

    def assert_state_kept(self):
        with open(self.config, "rb") as f:
            self.assertEqual(f.read(), SAVED_CONFIG)
        self.assertEqual(stat.S_IMODE(os.stat(self.config).st_mode), 0o600)
        self.assertEqual(secret_lookup(TOKEN_SERVICE), SAVED_TOKEN)

    def start_with_collector(self, body):
        """Starts the app with a collector made of the shell script `body`;
        every run records its process id first."""
        with open(self.collector, "w") as f:
            f.write(f'#!/bin/sh\necho $$ >> "{self.pids}"\n{body}\n')
        os.chmod(self.collector, 0o755)
        self.session.start_app({"KESTROVE_COLLECTOR_BIN": self.collector})
        self.session.wait_tray()

    def collector_runs(self):
        if not os.path.exists(self.pids):
            return 0
        with open(self.pids) as f:
            return len(f.read().split())

    # --- the menu over D-Bus ------------------------------------------------
    def layout(self, properties, timeout_ms=5000):
        """The menu's entries as (type, label, enabled), with only the named
        properties sent (dbusmenu leaves out those at their default)."""
        _revision, (_id, _props, children) = self.session.menu_call(
            "GetLayout", GLib.Variant("(iias)", (0, -1, properties)), "(u(ia{sv}av))", timeout_ms)
        return [(c[1].get("type", "standard"), c[1].get("label", ""), c[1].get("enabled", True)) for c in children]

    def assert_responsive(self):
        """The main loop answers a menu layout request at once: the best of
        three round trips (with no labels carried) is well inside the bound."""
        best = None
        for _ in range(3):
            start = time.monotonic()
            self.layout(["type"])
            elapsed = time.monotonic() - start
            best = elapsed if best is None else min(best, elapsed)
        self.assertLess(best, RESPONSIVE_SECONDS)

    def wait_failure_menu(self, timeout=120):
        """Waits for the failure menu (its entry count), then reads it once
        with labels; answers its two status lines and the time the read took."""
        wait_for(lambda: len(self.layout(["type"])) == 2 + len(FAILURE_MENU_TAIL), timeout, interval=0.5,
                 what="the failure menu")
        start = time.monotonic()
        entries = self.layout(["type", "label", "enabled"], timeout_ms=120000)
        elapsed = time.monotonic() - start
        texts = [e[1] for e in entries]
        self.assertEqual([e[2] for e in entries[:2]], [False, False])
        self.assertEqual(texts[0], "Collector not reachable")
        self.assertEqual([("-" if t == "separator" else ("A " if en else "L ") + lbl)
                          for t, lbl, en in entries[2:]], FAILURE_MENU_TAIL)
        return texts[1], elapsed

    def quit_app(self):
        """Chooses "Quit" and answers the app's exit status. The app may end
        before its reply to the click has left, which is no fault."""
        try:
            self.session.click("Quit")
        except GLib.Error as error:
            if "NoReply" not in str(error):
                raise
        return self.session.app.wait(30)

    # --- the cases -----------------------------------------------------------
    def test_collector_that_never_exits(self):
        self.save_state()
        self.start_with_collector('exec sleep 100000')
        s = self.session
        s.wait_menu(lambda m: m == ["L Refreshing…", "-", "A Quit"], what="the placeholder menu")
        wait_for(lambda: self.collector_runs() == 1, what="the collector to start")
        self.assert_responsive()
        self.assertEqual(s.menu_text(), ["L Refreshing…", "-", "A Quit"])
        self.assertEqual(self.collector_runs(), 1)
        self.assertEqual(self.quit_app(), 0)
        self.assert_state_kept()

    def test_collectors_that_fail_loudly(self):
        # (name, script, a check of the second menu line)
        cases = [
            # Each flood ends the collector as soon as it passes the bound.
            ("100 MB on standard output, one line on standard error",
             f'head -c {FLOOD_BYTES} /dev/zero | tr "\\000" x\necho "  quota exceeded  " >&2\nexit 1',
             lambda text: text == OUTPUT_FLOOD),
            ("100 MB on standard error",
             f'printf "flood:" >&2\nhead -c {FLOOD_BYTES} /dev/zero | tr "\\000" y >&2\nexit 1',
             lambda text: text == ERROR_FLOOD),
            ("standard output without end", 'exec yes', lambda text: text == OUTPUT_FLOOD),
            ("JSON nested a hundred thousand levels deep", f"printf '%s' '{DEEP_JSON}'",
             lambda text: text == f"unreadable status output: JSON nested deeper than {MAX_JSON_DEPTH} levels"),
            # The reader quotes what it read; the menu line is UTF-8 all the same.
            ("a byte that is not UTF-8 on standard output", "printf '\\377'",
             lambda text: text.startswith("unreadable status output: ") and text.endswith("'\ufffd'")),
            ("killed by a signal after a message",
             'echo "collector crashed while reading the dashboard" >&2\nkill -9 $$',
             lambda text: text == "collector crashed while reading the dashboard"),
            ("bytes that are not UTF-8 on standard error",
             'printf "bad \\377\\376 bytes \\342\\202\\n" >&2\nexit 1',
             lambda text: text == "bad \ufffd\ufffd bytes \ufffd"),
        ]
        self.save_state()
        for name, script, expected in cases:
            with self.subTest(name):
                self.session.stop_app()
                started = time.monotonic()
                self.start_with_collector(script)
                second_line, read_seconds = self.wait_failure_menu()
                print(f"{name}: failure menu after {time.monotonic() - started:.1f} s, second line of "
                      f"{len(second_line.encode())} bytes, read with labels in {read_seconds:.2f} s", flush=True)
                self.assertTrue(expected(second_line), second_line[:200])
                self.assert_responsive()
                self.assertEqual(self.quit_app(), 0)
                self.assert_state_kept()

    def test_refresh_after_a_flood(self):
        """The first run floods its output and is stopped; the app carries on
        and the next refresh shows the collector's status."""
        self.save_state()
        marker = os.path.join(self.session.tmp, "flooded")
        self.start_with_collector(f'if [ ! -e "{marker}" ]; then touch "{marker}"; exec yes; fi\necho \'{STATUS}\'')
        second_line, _ = self.wait_failure_menu()
        self.assertEqual(second_line, OUTPUT_FLOOD)
        self.session.click("Refresh status")
        self.session.wait_menu(lambda m: m and m[0] == "L ● hostile-box", what="the status menu")
        self.assertEqual(self.collector_runs(), 2)
        self.assertEqual(self.quit_app(), 0)
        self.assert_state_kept()

    def test_collector_that_leaves_a_process_behind(self):
        """A collector that starts a background process holding its output
        open: each run is done when the collector exits, so the menu, its
        refresh and the setup page all get their answers."""
        self.save_state()
        self.start_with_collector(f'sleep 100000 &\necho $! >> "{self.pids}"\necho \'{STATUS}\'')
        s = self.session
        s.wait_menu(lambda m: m and m[0] == "L ● hostile-box", what="the status menu")
        s.click("Refresh status")
        wait_for(lambda: self.collector_runs() == 4, what="the second refresh")
        s.wait_menu(lambda m: m and m[0] == "L ● hostile-box", what="the refreshed status menu")
        # The page asks for the status when it opens; this one shows the form
        # for pairing once the answer is there.
        s.click("Open project setup…")
        Page(s.app.pid).wait_find("heading", "Connect this computer", timeout=60)
        self.assert_responsive()
        self.assertEqual(self.quit_app(), 0)
        self.assert_state_kept()

    def test_deeply_nested_answer_to_the_page(self):
        """The setup page asks for the status as soon as it opens; an answer
        nested a hundred thousand levels deep is shown as a failure and the
        app lives on."""
        secret_clear(TOKEN_SERVICE)
        if os.path.exists(self.config):
            os.remove(self.config)
        deep = os.path.join(self.session.tmp, "deep.json")
        with open(deep, "w") as f:
            f.write(DEEP_JSON)
        self.start_with_collector(f'cat "{deep}"')
        page = Page(self.session.app.pid)
        page.wait_text(f"unreadable collector response: JSON nested deeper than {MAX_JSON_DEPTH} levels", timeout=60)
        self.assertIsNone(self.session.app.poll())
        self.assert_responsive()
        self.assertEqual(self.quit_app(), 0)

    def test_collector_that_closes_its_input_during_pairing(self):
        # Not paired: the setup window opens by itself.
        secret_clear(TOKEN_SERVICE)
        if os.path.exists(self.config):
            os.remove(self.config)
        self.start_with_collector(
            'case "$1" in\n'
            '  pair-check) exec 0<&-; sleep 2; echo \'{"serverUrl": "https://x.example.com"}\' ;;\n'
            f"  *) echo '{STATUS}' ;;\n"
            'esac')
        s = self.session
        page = Page(s.app.pid)
        page.wait_find("heading", "Connect this computer")
        page.type_into("Kestrove website", "https://dash.example.com")
        # A token far larger than a pipe holds, so that the write fails.
        entry = page.wait_find("password text", "Collector token", prefix=True)
        entry.get_component_iface().grab_focus()
        wait_for(lambda: entry.get_state_set().contains(Atspi.StateType.FOCUSED), what="the token field's focus")
        owner = paste(LONG_TOKEN)
        try:
            wait_for(lambda: character_count(entry) == len(LONG_TOKEN), timeout=60,
                     what="the pasted token")
        finally:
            owner.kill()
            owner.wait()
            owner.stdout.close()
        page.press("Connect computer")
        page.wait_text("Broken pipe (os error 32)", timeout=60)

        self.assertIsNone(secret_lookup(TOKEN_SERVICE))
        self.assertFalse(os.path.exists(self.config))
        self.assertFalse(os.path.exists(os.path.join(os.environ["XDG_DATA_HOME"], "kestrove")))
        s.wait_menu(lambda m: m and m[0] == "L ● hostile-box", what="the status menu")
        self.assert_responsive()
        self.assertEqual(self.quit_app(), 0)


if __name__ == "__main__":
    run_tests()
