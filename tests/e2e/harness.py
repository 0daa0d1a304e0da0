"""Helpers for end-to-end tests of the real app on a private session bus.

Run the tests through run-session.sh, which provides the X server, the bus
and the keyring. The app and the demo collector come from the environment:
KESTROVE_APP and KESTROVE_DEMO_COLLECTOR (set by CTest).
"""
import json
import os
import select
import subprocess
import sys
import tempfile
import time
import warnings

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

warnings.filterwarnings("ignore", category=DeprecationWarning)

HERE = os.path.dirname(os.path.abspath(__file__))
APP = os.environ.get("KESTROVE_APP", "")
DEMO_COLLECTOR = os.environ.get("KESTROVE_DEMO_COLLECTOR", "")
ARTIFACTS = os.environ.get("KESTROVE_ARTIFACTS", os.path.join(HERE, "..", "artifacts"))


def wait_for(predicate, timeout=20.0, interval=0.05, what="condition"):
    """Polls `predicate` until it answers something true; answers that."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


def windows_named(title):
    """The X windows on the screen titled exactly `title`."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                           capture_output=True, text=True)
    return found.stdout.split()


def press_close(title):
    """Presses the close button of the X window titled `title` once, as a
    window manager does: a WM_DELETE_WINDOW message."""
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "close_window.py"), title], check=True)


def close_window(title, gone=None, what=None):
    """Presses close once: the window is off the screen within 2 seconds;
    then `gone()`, when given, must answer true (what else a closed window
    takes with it, such as its accessible application, may follow later)."""
    press_close(title)
    wait_for(lambda: not windows_named(title), 2.0, what=f"the window {title!r} to go after one press of close")
    if gone is not None:
        wait_for(gone, what=what or f"the window {title!r} to be gone")


def processes():
    """pid -> (parent pid, process group, name, state) of every process."""
    out = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        out[int(entry)] = (int(fields[1]), int(fields[2]), stat[stat.index("(") + 1:stat.rindex(")")], fields[0])
    return out


class MenuItem:
    def __init__(self, item_id, props):
        self.id = item_id
        self.type = props.get("type", "standard")
        # dbusmenu labels mark mnemonics with "_"; "__" is a literal one.
        self.raw_label = props.get("label", "")
        self.label = self.raw_label.replace("__", "\0").replace("_", "").replace("\0", "_")
        self.enabled = props.get("enabled", True)
        self.visible = props.get("visible", True)

    def __repr__(self):
        """The line as the tests compare it: without the directional
        isolates around each name (tests that check them read `label`)."""
        if self.type == "separator":
            return "-"
        words = self.label.replace("\u2068", "").replace("\u2069", "")
        return f"{'A' if self.enabled else 'L'} {words}"


class Session:
    """Fake desktop services plus one running app."""

    def __init__(self, notification_capabilities=("body",), watcher=True, services_env=None):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.tmp = tempfile.mkdtemp(prefix="kestrove-e2e-")
        self.log_path = os.path.join(self.tmp, "services.log")
        open(self.log_path, "w").close()
        self.services_env = dict(os.environ)
        self.services_env["KESTROVE_FAKE_NOTIFICATION_CAPABILITIES"] = ",".join(notification_capabilities)
        self.services_env["KESTROVE_FAKE_WATCHER"] = "1" if watcher else "0"
        self.services_env.update(services_env or {})
        self.start_services()
        self.app = None
        self.tray = None

    def start_services(self):
        self.services = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "fake_services.py"), self.log_path],
            stdout=subprocess.PIPE, text=True, env=self.services_env)
        # Bounded: services that never start fail the test instead of hanging it.
        started, _, _ = select.select([self.services.stdout], [], [], 30)
        assert started, "the fake desktop services did not start within 30 s"
        assert self.services.stdout.readline().strip() == "ready"

    def stop_services(self):
        """Ends the fake services, as a desktop shell that exits or restarts."""
        self.services.terminate()
        self.services.wait()
        self.services.stdout.close()

    # --- the app ---------------------------------------------------------
    def start_app(self, env=None, close_std=False, stdout=None, stderr=None):
        full_env = dict(os.environ)
        full_env.update(env or {})
        app = globals()["APP"]  # a test may point it at an installed copy
        if close_std:
            # Start it with descriptors 0, 1 and 2 closed.
            argv = ["/bin/sh", "-c", 'exec "$0" <&- >&- 2>&-', app]
        else:
            argv = [app]
        self.app = subprocess.Popen(argv, env=full_env, stdout=stdout, stderr=stderr)
        self.tray = None
        return self.app

    def wait_tray(self, timeout=20):
        def registered():
            for record in self.records("tray"):
                if self.app_owns(record["sender"]):
                    return record
            return None
        record = wait_for(registered, timeout, what="the tray item to register")
        self.tray = (record["sender"], record["item"])
        return self.tray

    def app_owns(self, bus_name):
        try:
            reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "GetConnectionUnixProcessID", GLib.Variant("(s)", (bus_name,)),
                                       GLib.VariantType("(u)"), 0, 2000, None)
        except GLib.Error:
            return False
        return self.app is not None and reply.unpack()[0] == self.app.pid

    def stop_app(self):
        if self.app and self.app.poll() is None:
            self.app.terminate()
            try:
                self.app.wait(10)
            except subprocess.TimeoutExpired:
                self.app.kill()
                self.app.wait()

    def close(self):
        self.stop_app()
        if self.services.poll() is None:
            self.stop_services()

    # --- the tray menu ----------------------------------------------------
    def menu_call(self, method, params, reply_type, timeout_ms=5000):
        sender, path = self.tray
        # The menu's object is exported once its server has the bus, which
        # can be a moment after the item registered: a host then gets "no
        # such object" and reads the menu again later, and so does this.
        deadline = time.monotonic() + 5
        while True:
            try:
                return self.bus.call_sync(sender, path + "/Menu", "com.canonical.dbusmenu", method, params,
                                          GLib.VariantType(reply_type) if reply_type else None, 0, timeout_ms,
                                          None).unpack()
            except GLib.Error as error:
                not_yet = (error.matches(Gio.DBusError.quark(), Gio.DBusError.UNKNOWN_OBJECT)
                           or error.matches(Gio.DBusError.quark(), Gio.DBusError.UNKNOWN_METHOD))
                if not not_yet or time.monotonic() > deadline or (self.app and self.app.poll() is not None):
                    raise
                time.sleep(0.05)

    def menu(self):
        _revision, (_id, _props, children) = self.menu_call(
            "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return [MenuItem(child[0], child[1]) for child in children]

    def menu_text(self):
        return [repr(item) for item in self.menu() if item.visible]

    def wait_menu(self, predicate, timeout=20, what="the menu"):
        return wait_for(lambda: (lambda m: m if predicate(m) else None)(self.menu_text()), timeout, what=what)

    def click(self, label):
        for item in self.menu():
            if item.label == label:
                try:
                    self.menu_call("Event", GLib.Variant("(isvu)", (item.id, "clicked", GLib.Variant("i", 0), 0)),
                                   None)
                except GLib.Error:
                    # An item that ends the app ("Quit") may end it before
                    # the reply to the click goes out: that is no failure.
                    try:
                        self.app.wait(5)
                    except subprocess.TimeoutExpired:
                        raise
                return
        raise AssertionError(f"no menu item {label!r} in {self.menu_text()}")

    # --- recorded service calls --------------------------------------------
    def records(self, kind):
        with open(self.log_path) as f:
            return [r for r in (json.loads(line) for line in f if line.strip()) if r["kind"] == kind]

    def notifications(self):
        return [(r["summary"], r["body"]) for r in self.records("notification")]

    def click_notification(self, notification_id, key="default", token=None):
        """Clicks a notification as the user would: the server emits
        ActivationToken (`token`, or a made-up one) and ActionInvoked."""
        if token is None:
            method, args = "Click", GLib.Variant("(us)", (notification_id, key))
        else:
            method, args = "ClickWithToken", GLib.Variant("(uss)", (notification_id, key, token))
        self.bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "com.plovenik.kestrove.TestNotifications", method, args, None, 0, 5000, None)

    # --- the tray item's own properties (StatusNotifierItem) ----------------
    def tray_property(self, name):
        sender, path = self.tray
        reply = self.bus.call_sync(sender, path, "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)),
                                   GLib.VariantType("(v)"), 0, 5000, None)
        return reply.unpack()[0]


def pair_this_computer():
    """Makes the session's computer paired (a dashboard address and a
    collector token), so that the app opens no window at start."""
    config = os.path.join(os.environ["HOME"], ".config", "kestrove", "config.json")
    os.makedirs(os.path.dirname(config), exist_ok=True)
    with open(config, "w") as f:
        f.write('{"serverUrl": "https://x.example"}')
    os.chmod(config, 0o600)
    subprocess.run(["secret-tool", "store", "--label=k", "service", "KESTROVE_COLLECTOR_TOKEN", "account",
                    "kestrove-collector"], input="t", text=True, check=True)


def screenshot(name):
    """Saves a screenshot of the whole X screen to the artifacts folder."""
    os.makedirs(ARTIFACTS, exist_ok=True)
    path = os.path.join(ARTIFACTS, name + ".png")
    subprocess.run(["import", "-window", "root", path], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path


def run_tests():
    """unittest main with a plain summary line."""
    import faulthandler
    import unittest
    # A test file that hangs says where before ctest ends it (at 300 s), and
    # what failed before it: failures are otherwise printed only at the end.
    faulthandler.dump_traceback_later(270, exit=False)

    class Immediate(unittest.TextTestResult):
        def addFailure(self, test, err):
            super().addFailure(test, err)
            self.stream.writeln(self._exc_info_to_string(err, test))
            self.stream.flush()

        def addError(self, test, err):
            super().addError(test, err)
            self.stream.writeln(self._exc_info_to_string(err, test))
            self.stream.flush()

    runner = unittest.TextTestRunner(verbosity=2, resultclass=Immediate)
    program = unittest.main(module="__main__", exit=False, testRunner=runner, warnings="ignore")
    result = program.result
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
