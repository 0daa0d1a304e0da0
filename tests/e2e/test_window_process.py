#!/usr/bin/python3
"""The setup window runs in a program of its own: the app never loads the
web engine; closing the window ends that program and every process it
started; a window program or web process that dies leaves the app running
and the next open works; a second open raises the one window (with the
activation token of a second start), which has the app's icon and a
taskbar entry; a call whose window went away mid-call
ends with it and saves nothing."""
import json
import os
import signal
import subprocess
import time
import unittest

from Xlib import X, display

from atspi_page import Page
from harness import APP, DEMO_COLLECTOR, Session, close_window, processes, run_tests, wait_for

WINDOW_TITLE = "Kestrove setup"


def window_programs(app_pid):
    return sorted(pid for pid, (parent, _g, name, state) in processes().items()
                  if parent == app_pid and name.startswith("kestrove-setup") and state != "Z")


def group_members(group):
    """Live processes of the window program's process group, the web
    engine's among them (they keep the group when they lose their parent)."""
    return sorted((pid, name) for pid, (_p, g, name, state) in processes().items() if g == group and state != "Z")


def maps_web_engine(pid):
    with open(f"/proc/{pid}/maps") as f:
        return any("libwebkit2gtk" in line or "libjavascriptcoregtk" in line for line in f)


def x_window(d, pid):
    """The top-level X window of process `pid` (no window manager: a child
    of the root) titled as the setup window."""
    wm_pid = d.intern_atom("_NET_WM_PID")
    for child in d.screen().root.query_tree().children:
        try:
            owner = child.get_full_property(wm_pid, X.AnyPropertyType)
            if owner is not None and owner.value[0] == pid and child.get_wm_name() == WINDOW_TITLE:
                return child
        except Exception:
            continue
    return None


class WindowProcess(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        tmp = self.session.tmp
        self.record = os.path.join(tmp, "collector-calls.log")
        # The demo collector behind a wrapper that records each run, and
        # takes two seconds over pairing.
        self.collector = os.path.join(tmp, "collector")
        with open(self.collector, "w") as f:
            f.write(f'#!/bin/sh\necho "START $1" >> "{self.record}"\n'
                    f'if [ "$1" = pair-check ]; then sleep 2; fi\n'
                    f'"{DEMO_COLLECTOR}" "$@"\nstatus=$?\necho "END $1" >> "{self.record}"\nexit $status\n')
        os.chmod(self.collector, 0o755)
        # A home of its own: one test pairs the computer.
        self.home = os.path.join(tmp, "home")
        self.env = {"KESTROVE_COLLECTOR_BIN": self.collector,
                    "KESTROVE_DEMO_STATE": os.path.join(tmp, "demo-state"),
                    "HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                    "XDG_DATA_HOME": os.path.join(self.home, ".local/share")}
        s = self.session
        s.start_app(self.env)
        s.wait_tray()
        self.page = Page(s.app.pid)
        self.page.wait_find("heading", "Connect this computer")

    def tearDown(self):
        self.session.close()

    def program(self):
        return wait_for(lambda: (lambda p: p[0] if len(p) == 1 else None)(window_programs(self.session.app.pid)),
                        what="one window program")

    def assert_tray_answers(self):
        s = self.session
        self.assertIsNone(s.app.poll())
        s.wait_menu(lambda m: "A Open project setup…" in m)
        self.assertFalse(maps_web_engine(s.app.pid), "the app loaded the web engine")

    def open_again(self, old_program):
        self.session.click("Open project setup…")
        self.page.wait_find("heading", "Connect this computer")
        new_program = self.program()
        self.assertNotEqual(new_program, old_program)
        return new_program

    def test_closing_the_window_ends_its_program_and_every_web_process(self):
        program = self.program()
        names = [name for _pid, name in group_members(program)]
        self.assertTrue(any(n.startswith("WebKitWebProces") for n in names), names)
        self.assertTrue(maps_web_engine(program))
        self.assertFalse(maps_web_engine(self.session.app.pid))

        close_window(WINDOW_TITLE, lambda: not group_members(program), "the window's processes to end")
        self.assertEqual(window_programs(self.session.app.pid), [])
        self.assert_tray_answers()
        program = self.open_again(program)

        # Quitting the app with the window open ends the window too.
        self.session.click("Quit")
        self.assertEqual(self.session.app.wait(15), 0)
        wait_for(lambda: not group_members(program), what="the window's processes to end after Quit")

    def test_a_window_program_or_web_process_that_dies_leaves_the_app_running(self):
        s = self.session
        program = self.program()
        os.kill(program, signal.SIGKILL)
        wait_for(lambda: not group_members(program), what="the window's processes to end")
        self.assert_tray_answers()
        program = self.open_again(program)

        # Its web process alone: the window loads the page again, the app
        # goes on as before.
        web = [pid for pid, name in group_members(program) if name.startswith("WebKitWebProces")]
        for pid in web:
            os.kill(pid, signal.SIGKILL)
        wait_for(lambda: (lambda now: now and not set(now) & set(web))(
            [pid for pid, name in group_members(program) if name.startswith("WebKitWebProces")]),
            what="a new web process")
        self.page.wait_find("heading", "Connect this computer")
        self.assertEqual(window_programs(s.app.pid), [program])
        self.assert_tray_answers()

    def test_a_second_open_raises_the_one_window(self):
        s = self.session
        program = self.program()
        d = display.Display()
        self.addCleanup(d.close)
        root = d.screen().root
        setup = wait_for(lambda: x_window(d, program), what="the setup window's X window")
        # A window like any other: the app's icon, a taskbar and pager entry.
        icon = setup.get_full_property(d.intern_atom("_NET_WM_ICON"), X.AnyPropertyType)
        self.assertTrue(icon is not None and len(icon.value) > 2 + 16 * 16, "no icon on the window")
        state = setup.get_full_property(d.intern_atom("_NET_WM_STATE"), X.AnyPropertyType)
        skips = {d.intern_atom("_NET_WM_STATE_SKIP_TASKBAR"), d.intern_atom("_NET_WM_STATE_SKIP_PAGER")}
        self.assertFalse(state is not None and skips & set(state.value), "the window skips the taskbar")
        # Desktops name a window without a desktop entry (run from a build)
        # by its class, and find the installed entry by its instance name.
        self.assertEqual(setup.get_wm_class(), ("com.plovenik.kestrove", "Kestrove"))

        # Another window on top of it.
        cover = root.create_window(0, 0, 1280, 1024, 0, d.screen().root_depth, X.InputOutput, X.CopyFromParent,
                                   override_redirect=True)
        cover.map()
        d.sync()

        def setup_on_top():
            stack = [w.id for w in root.query_tree().children]
            return stack.index(setup.id) > stack.index(cover.id)
        self.assertFalse(setup_on_top())

        s.click("Open project setup…")
        wait_for(setup_on_top, what="the setup window to come to the front")
        self.assertEqual(window_programs(s.app.pid), [program])
        self.assertEqual(len(self.page.setup_windows()), 1)

        # A second start passes its launcher's token on to the window.
        token = "kestrove-test-launch_TIME4242"
        cover.configure(stack_mode=X.Above)
        d.sync()
        second = subprocess.run([APP], env=dict(os.environ, **self.env, DESKTOP_STARTUP_ID=token), timeout=30)
        self.assertEqual(second.returncode, 0)
        startup_id = d.intern_atom("_NET_STARTUP_ID")

        def token_on_window():
            prop = setup.get_full_property(startup_id, X.AnyPropertyType)
            return prop is not None and prop.value.decode() == token
        wait_for(token_on_window, what="the activation token on the window")
        self.assertEqual(window_programs(s.app.pid), [program])

    def test_a_call_whose_window_went_away_ends_and_saves_nothing(self):
        s, page = self.session, self.page
        program = self.program()
        page.type_into("Kestrove website", "https://dash.example.com")
        page.type_into("Collector token", "kct-window-gone")
        page.press("Connect computer")
        wait_for(lambda: "START pair-check" in self.calls(), what="pairing to start")
        os.kill(program, signal.SIGKILL)

        # The pairing's run ends with its window (its wrapper too, before it
        # could log its end), and nothing of it is saved.
        time.sleep(4)  # twice as long as the pairing would have taken
        self.assertNotIn("END pair-check", self.calls())
        self.assertFalse(os.path.exists(os.path.join(self.home, ".config/kestrove/config.json")))

        # A fresh window shows the computer still unpaired, and nothing ran
        # after the pair-check.
        s.click("Open project setup…")
        page.wait_find("heading", "Connect this computer")
        self.assertEqual([c for c in self.calls() if "pair-check" in c or "install" in c], ["START pair-check"])
        self.assert_tray_answers()

    def calls(self):
        with open(self.record) as f:
            return [line.strip() for line in f]


if __name__ == "__main__":
    run_tests()
