#!/usr/bin/python3
"""Start-up, memory, the setup window, idle CPU and a very large menu, measured on the real app
and, where there is one, on a peer tray app started the same way.

Runs inside tests/e2e/run-session.sh (private X server, session bus, unlocked
keyring, fresh HOME). This process plays the desktop: it owns the
StatusNotifierWatcher and notification names on the session bus, so it sees
a tray item register at the moment it happens, then reads the item's menu
(com.canonical.dbusmenu GetLayout) as a panel would.

Start-up points, from the spawn of the program:
  registered  the RegisterStatusNotifierItem call reaches the watcher;
  first menu  the first GetLayout answer with any item in it;
  full menu   the first GetLayout answer that shows the real menu (ours: the
              status menu, which has "Refresh status"; the peer: its whole
              context menu, which ends with "Close");
  heading     (window open) the page's first heading is found over AT-SPI.

The window phase starts the paired app, clicks "Open project setup…" and
times from the click until the window is mapped (its MapNotify) and until
its heading is found, then reads memory with the window open and 5 s after
it was closed.

    desktop_bench.py --app APP --collector COLLECTOR --out FILE.json
                     [--runs 7] [--idle-seconds 60] [--scale-sizes 100,1000,10000]
                     [--phases startup,idle,scale] [--peer syncthingtray]
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

warnings.filterwarnings("ignore", category=DeprecationWarning)
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import large_status  # noqa: E402
import procstat  # noqa: E402
# The D-Bus interfaces of the e2e tests' fake desktop services.
from fake_services import NOTIFICATIONS_XML, WATCHER_XML  # noqa: E402

LAYOUT_ARGS = GLib.Variant("(iias)", (0, -1, []))


def log(*parts):
    print("[desktop_bench]", *parts, file=sys.stderr, flush=True)


def now():
    return time.monotonic()


def pump(until, timeout, what):
    """Runs the main loop until until() answers true; event driven, with a
    coarse tick only to notice the deadline."""
    ctx = GLib.MainContext.default()
    deadline = now() + timeout
    tick = GLib.timeout_add(50, lambda: True)
    try:
        while not until():
            if now() > deadline:
                raise TimeoutError(f"timed out waiting for {what}")
            ctx.iteration(True)
    finally:
        GLib.source_remove(tick)


def sleep_pumping(seconds):
    end = now() + seconds
    pump(lambda: now() >= end, seconds + 5, "a pause")


def labels_of(layout):
    """Labels of a GetLayout answer's top-level items (mnemonic marks removed)."""
    _revision, (_id, _props, children) = layout
    out = []
    for child in children:
        props = child[1]
        label = props.get("label", "")
        out.append(label.replace("__", "\0").replace("_", "").replace("&", "").replace("\0", "_"))
    return out


class Desktop:
    """The watcher and the notification server, on this process's bus."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.on_register = None
        self.items = []
        self.registrations = {}  # bus name -> RegisterStatusNotifierItem calls
        self.notifications = 0
        watcher = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        notes = Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML).interfaces[0]
        self.bus.register_object("/StatusNotifierWatcher", watcher, self._watcher_call, self._watcher_prop, None)
        self.bus.register_object("/org/freedesktop/Notifications", notes, self._notify_call, None, None)
        owned = []
        for name in ("org.kde.StatusNotifierWatcher", "org.freedesktop.Notifications"):
            Gio.bus_own_name_on_connection(self.bus, name, 0, lambda _c, n: owned.append(n), None)
        pump(lambda: len(owned) == 2, 10, "the desktop's bus names")

    def _watcher_call(self, conn, sender, path, iface, method, params, invocation):
        at = now()
        invocation.return_value(None)
        if method == "RegisterStatusNotifierItem":
            item = params.unpack()[0]
            self.registrations[sender] = self.registrations.get(sender, 0) + 1
            self.items.append(sender + item if item.startswith("/") else item)
            conn.emit_signal(None, path, iface, "StatusNotifierItemRegistered", GLib.Variant("(s)", (item,)))
            if self.on_register:
                self.on_register(at, sender, item)

    def _watcher_prop(self, conn, sender, path, iface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def _notify_call(self, conn, sender, path, iface, method, params, invocation):
        if method == "Notify":
            self.notifications += 1
            invocation.return_value(GLib.Variant("(u)", (self.notifications,)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("bench", "kestrove", "1", "1.2")))
        else:
            invocation.return_value(None)

    def pid_of(self, bus_name):
        try:
            reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "GetConnectionUnixProcessID", GLib.Variant("(s)", (bus_name,)),
                                       GLib.VariantType("(u)"), 0, 2000, None)
        except GLib.Error:
            return None
        return reply.unpack()[0]


class Tray:
    """One started program and what the desktop saw of it."""

    def __init__(self, desktop, name, argv, env, is_full_menu):
        self.desktop = desktop
        self.name = name
        self.is_full_menu = is_full_menu
        self.times = {}
        self.sender = None
        self.menu_path = None
        self.menu_size = 0
        self.proc = None
        self._argv = argv
        self._env = env

    def start(self):
        self.desktop.on_register = self._registered
        self.t0 = now()
        self.proc = subprocess.Popen(self._argv, env=self._env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        return self

    def _mark(self, key, at=None):
        if key not in self.times:
            self.times[key] = ((at or now()) - self.t0) * 1000.0

    def _registered(self, at, sender, item):
        if self.sender is not None or self.desktop.pid_of(sender) != self.proc.pid:
            return
        self._mark("registered", at)
        self.sender = sender
        item_path = item if item.startswith("/") else "/StatusNotifierItem"
        reply = self.desktop.bus.call_sync(sender, item_path, "org.freedesktop.DBus.Properties", "Get",
                                           GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")),
                                           GLib.VariantType("(v)"), 0, 5000, None)
        self.menu_path = reply.unpack()[0]
        self._poll()

    def _poll(self):
        self.desktop.bus.call(self.sender, self.menu_path, "com.canonical.dbusmenu", "GetLayout", LAYOUT_ARGS,
                              GLib.VariantType("(u(ia{sv}av))"), 0, 5000, None, self._layout, None)

    def _layout(self, bus, result, _data):
        at = now()
        try:
            layout = bus.call_finish(result).unpack()
        except GLib.Error:
            layout = None
        if layout is not None:
            labels = labels_of(layout)
            if labels:
                self._mark("first_menu", at)
            if self.is_full_menu(labels):
                self._mark("full_menu", at)
                self.menu_size = len(labels)
                return
        GLib.timeout_add(5, lambda: self._poll() and False)

    def wait_full_menu(self, timeout=60):
        pump(lambda: "full_menu" in self.times or self.proc.poll() is not None, timeout,
             f"{self.name}'s menu")
        if "full_menu" not in self.times:
            raise RuntimeError(f"{self.name} ended with {self.proc.returncode} before showing its menu")
        self.desktop.on_register = None
        return self

    def menu_call(self, method, params, reply_type, timeout_ms=30000):
        return self.desktop.bus.call_sync(self.sender, self.menu_path, "com.canonical.dbusmenu", method, params,
                                          GLib.VariantType(reply_type) if reply_type else None, 0, timeout_ms,
                                          None)

    def stop(self):
        if self.proc is None:
            return
        family = procstat.descendants(self.proc.pid)
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        # WebKit's helpers go when their parent's sockets close; make sure.
        deadline = now() + 5
        for pid in family:
            while procstat.alive(pid) and now() < deadline:
                time.sleep(0.02)
            if procstat.alive(pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        self.proc = None


def wait_heading(tray, name, timeout=60):
    """Time from spawn to the page's heading `name` being found over AT-SPI,
    by a helper process (see wait_heading.py)."""
    helper = subprocess.run([sys.executable, os.path.join(HERE, "wait_heading.py"), str(tray.proc.pid), name,
                             str(timeout)], capture_output=True, text=True, timeout=timeout + 10)
    if helper.returncode != 0:
        raise TimeoutError(f"no heading {name!r}")
    return (float(helper.stdout) - tray.t0) * 1000.0


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


# ---------------------------------------------------------------------------
class Setup:
    """Homes and collector states for the app, a token in the keyring."""

    def __init__(self, args):
        self.root = os.environ.get("KESTROVE_SESSION_ROOT") or os.environ["HOME"]
        self.app = args.app
        self.collector = args.collector
        subprocess.run(["secret-tool", "store", "--label=Kestrove collector", "service",
                        "KESTROVE_COLLECTOR_TOKEN", "account", "kestrove-collector"],
                       input=b"bench-token", check=True)
        self.paired_home = self._home("paired", paired=True)
        self.unpaired_home = self._home("unpaired", paired=False)
        self.paired_state = self._demo_state("paired", paired=True)
        self.unpaired_state = self._demo_state("unpaired", paired=False)

    def _home(self, name, paired):
        home = os.path.join(self.root, "bench-home-" + name)
        os.makedirs(home, exist_ok=True)
        if paired:
            folder = os.path.join(home, ".config", "kestrove")
            os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, "config.json")
            with open(path, "w") as f:
                f.write('{\n  "serverUrl": "https://x.example"\n}\n')
            os.chmod(path, 0o600)
        return home

    def _demo_state(self, name, paired):
        state = os.path.join(self.root, "bench-demo-" + name)
        os.makedirs(state, exist_ok=True)
        if paired:
            subprocess.run([self.collector, "pair-check"], input=b'{"serverUrl":"https://x.example","token":"t"}',
                           env=dict(os.environ, KESTROVE_DEMO_STATE=state), check=True,
                           stdout=subprocess.DEVNULL)
        return state

    def app_env(self, paired, collector=None):
        env = dict(os.environ)
        env.update(HOME=self.paired_home if paired else self.unpaired_home,
                   KESTROVE_DEMO_STATE=self.paired_state if paired else self.unpaired_state,
                   KESTROVE_COLLECTOR_BIN=collector or self.collector)
        return env


def ours(desktop, setup, paired, collector=None, name=None, extra_env=None):
    return Tray(desktop, name or ("kestrove-paired" if paired else "kestrove-unpaired"), [setup.app],
                dict(setup.app_env(paired, collector), **(extra_env or {})),
                lambda labels: "Refresh status" in labels)


def peer(desktop, argv, extra_env=None):
    return Tray(desktop, "peer", argv, dict(os.environ, **(extra_env or {})), lambda labels: "Close" in labels)


def memory_of(tray):
    """RSS and PSS of the program and of each descendant, in MB, and whether
    each has an OpenGL driver loaded."""
    pids = [tray.proc.pid] + procstat.descendants(tray.proc.pid)
    out = []
    for pid in pids:
        mem = procstat.memory(pid)
        if mem:
            out.append(dict(pid=pid, name=procstat.comm(pid), gl=procstat.has_gl_driver(pid), **mem))
    return out


def forget_gl_visuals():
    """Makes the next GTK program the first on this X display: GTK 3 caches
    the visuals it found by initialising OpenGL in a property of the root
    window (GDK_VISUALS); any later GTK program skips that work. The X server
    keeps the property while any client stays connected (the accessibility
    bus launcher does)."""
    from Xlib import display
    x = display.Display()
    x.screen().root.delete_property(x.intern_atom("GDK_VISUALS"))
    x.sync()
    x.close()


def run_startup(desktop, setup, args):
    """Interleaved starts: ours paired, the same as the first GTK program on
    the X display, ours unpaired (window), the peer with and without its GL
    integration, and a tray program that does nothing else."""
    kinds = ["kestrove-paired", "kestrove-paired-first-on-display", "kestrove-paired-no-gl", "kestrove-unpaired"]
    no_gl = {"GDK_GL": "disable"}
    make = {
        "kestrove-paired": lambda: ours(desktop, setup, True),
        "kestrove-paired-first-on-display": lambda: ours(desktop, setup, True, name="first"),
        "kestrove-paired-no-gl": lambda: ours(desktop, setup, True, name="no-gl", extra_env=no_gl),
        "kestrove-unpaired": lambda: ours(desktop, setup, False),
        "peer": lambda: peer(desktop, args.peer.split()),
        "peer-no-gl": lambda: peer(desktop, args.peer.split(), {"QT_XCB_GL_INTEGRATION": "none"}),
        "minimal-tray": lambda: Tray(desktop, "minimal", [args.minimal_tray], dict(os.environ),
                                     lambda labels: "Refresh status" in labels),
        "minimal-tray-first-on-display": lambda: Tray(desktop, "minimal-first", [args.minimal_tray],
                                                      dict(os.environ), lambda labels: "Refresh status" in labels),
        "minimal-tray-no-gl": lambda: Tray(desktop, "minimal-no-gl", [args.minimal_tray], dict(os.environ, **no_gl),
                                           lambda labels: "Refresh status" in labels),
    }
    if args.peer:
        kinds += ["peer", "peer-no-gl"]
    if args.minimal_tray:
        kinds += ["minimal-tray", "minimal-tray-first-on-display", "minimal-tray-no-gl"]
    if args.startup_kinds:
        kinds = [k for k in args.startup_kinds.split(",") if k in make]
    results = {kind: [] for kind in kinds}
    for run in range(args.runs + 1):  # run 0 warms caches, the a11y bus, config files
        for kind in kinds:
            if kind.endswith("-first-on-display"):
                forget_gl_visuals()
            tray = make[kind]().start()
            try:
                tray.wait_full_menu()
                sample = dict(tray.times, menu_items=tray.menu_size)
                if kind == "kestrove-unpaired":
                    # The window is mapped once its page has a heading.
                    sample["heading"] = wait_heading(tray, "Connect this computer")
                    sleep_pumping(args.window_settle)
                else:
                    sleep_pumping(args.settle)
                sample["memory"] = memory_of(tray)
                sample["registrations"] = desktop.registrations.get(tray.sender, 0)
            finally:
                tray.stop()
            if run > 0:
                results[kind].append(sample)
            log(f"start {run} {kind}:", {k: round(v, 1) for k, v in sample.items() if isinstance(v, float)})
            sleep_pumping(0.5)
    return results


def menu_item(tray, label):
    layout = tray.menu_call("GetLayout", GLib.Variant("(iias)", (0, 1, ["label"])), "(u(ia{sv}av))").unpack()
    for child in layout[1][2]:
        if child[1].get("label", "").replace("_", "") == label.replace("_", ""):
            return child[0]
    raise RuntimeError(f"no menu item {label!r}")


def run_window(desktop, setup, args, apps=None):
    """The paired app with no window, then "Open project setup…", the window
    open, and the window closed again: start-up, the time until the window
    is mapped and shows its heading, and memory in each state. With
    --compare-app, another build of the app runs interleaved with this one.
    `apps`: (name, app, extra environment) to run instead."""
    if apps is None:
        apps = [("kestrove", args.app, {})]
        if args.compare_app:
            apps.append(("compare", args.compare_app, {}))
    results = {name: [] for name, _, _ in apps}
    for run in range(args.runs + 1):  # run 0 warms up
        for name, app, extra_env in apps:
            tray = Tray(desktop, name, [app], dict(setup.app_env(True), **extra_env),
                        lambda labels: "Refresh status" in labels).start()
            sample = {}
            try:
                tray.wait_full_menu()
                sample.update(tray.times)
                sleep_pumping(args.settle)
                sample["idle_memory"] = memory_of(tray)
                item = menu_item(tray, "Open project setup…")
                mapped = subprocess.Popen([sys.executable, os.path.join(HERE, "wait_mapped.py"), "Kestrove setup",
                                           "60"], stdout=subprocess.PIPE, text=True)
                assert mapped.stdout.readline().strip() == "ready"
                t0 = now()
                tray.menu_call("Event", GLib.Variant("(isvu)", (item, "clicked", GLib.Variant("i", 0), 0)), None)
                heading = subprocess.run([sys.executable, os.path.join(HERE, "wait_heading.py"), str(tray.proc.pid),
                                          "Atlas", "60"], capture_output=True, text=True)
                map_line = mapped.stdout.readline().strip()
                mapped.wait(10)
                sample["open_mapped_ms"] = (float(map_line) - t0) * 1000.0 if map_line else None
                sample["open_heading_ms"] = (float(heading.stdout) - t0) * 1000.0 if heading.returncode == 0 else None
                sleep_pumping(args.window_settle)
                sample["open_memory"] = memory_of(tray)
                subprocess.run([sys.executable, os.path.join(HERE, "..", "tests", "e2e", "close_window.py"),
                                "Kestrove setup"], check=True)
                sleep_pumping(args.closed_settle)
                sample["closed_memory"] = memory_of(tray)
            finally:
                tray.stop()
            if run > 0:
                results[name].append(sample)
            log(f"window {run} {name}:", {k: round(v, 1) for k, v in sample.items() if isinstance(v, float)})
            sleep_pumping(0.5)
    return results


def run_idle(desktop, setup, args):
    """Ours (paired, no window) and the peer side by side for one period."""
    trays = [ours(desktop, setup, True)]
    if args.peer:
        trays.append(peer(desktop, args.peer.split()))
    out = {}
    reads = {}
    try:
        for tray in trays:
            tray.start().wait_full_menu()
            # As a panel does: read the menu again whenever it changes.
            reads[tray.name] = []
            desktop.bus.signal_subscribe(
                tray.sender, "com.canonical.dbusmenu", "LayoutUpdated", tray.menu_path, None, 0,
                lambda *_a, t=tray: (reads[t.name].append(now()),
                                     t.desktop.bus.call(t.sender, t.menu_path, "com.canonical.dbusmenu",
                                                        "GetLayout", LAYOUT_ARGS, None, 0, 5000, None, None,
                                                        None)))
        sleep_pumping(5)
        for tray in trays:
            reads[tray.name].clear()
        before = {t.name: procstat.cpu_snapshot(t.proc.pid) for t in trays}
        log(f"idle: measuring {args.idle_seconds} s")
        sleep_pumping(args.idle_seconds)
        for tray in trays:
            after = procstat.cpu_snapshot(tray.proc.pid)
            b = before[tray.name]
            out[tray.name] = {
                "seconds": args.idle_seconds,
                "cpu_ms": after["cpu_ms"] - b["cpu_ms"],
                "own_cpu_ms": after["own_ms"] - b["own_ms"],
                "children_cpu_ms": (after["cpu_ms"] - after["own_ms"]) - (b["cpu_ms"] - b["own_ms"]),
                "main_thread_wakeups": after["main_wakeups"] - b["main_wakeups"],
                "threads": after["threads"],
                "menu_reads": len(reads[tray.name]),
            }
    finally:
        for tray in trays:
            tray.stop()
    return out


def layout_size(reply):
    """Top-level items of a GetLayout answer, without unpacking it."""
    return reply.get_child_value(1).get_child_value(2).n_children()


def refresh_item(tray, timeout=180):
    """The id of "Refresh status" and the layout's revision, once the menu
    shows it: the 60 s timer's own refresh may be running (its placeholder
    has no such item)."""
    deadline = now() + timeout
    while True:
        layout = tray.menu_call("GetLayout", GLib.Variant("(iias)", (0, 1, ["label"])), "(u(ia{sv}av))")
        revision, (_id, _props, children) = layout.unpack()
        for child in children:
            if child[1].get("label") == "Refresh status":
                return child[0], revision
        if now() > deadline:
            raise TimeoutError("the menu never showed \"Refresh status\"")
        sleep_pumping(0.5)


class LoopProbe:
    """Measures how long the app's main loop goes without serving the bus:
    asks for a property of its menu object (answered on the main loop) one
    call after another, 2 ms apart, and keeps the longest wait for an
    answer. An upper bound on the longest block, since a call may also queue
    behind other calls."""

    def __init__(self, tray):
        self.tray = tray
        self.longest = 0.0
        self.answers = 0
        self.running = False

    def start(self):
        self.running = True
        self._ask()

    def stop(self):
        self.running = False
        return self.longest * 1000.0

    def _ask(self):
        sent = now()
        self.tray.desktop.bus.call(self.tray.sender, self.tray.menu_path, "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", ("com.canonical.dbusmenu", "Version")), None, 0, 60000, None,
                                   self._answered, sent)

    def _answered(self, bus, result, sent):
        try:
            bus.call_finish(result)
        except GLib.Error:
            pass
        self.longest = max(self.longest, now() - sent)
        self.answers += 1
        if self.running:
            GLib.timeout_add(2, lambda: self._ask() and False)


def run_scale(desktop, setup, args, services):
    """"Refresh status" on a status with many services, timed until the whole
    menu is readable over D-Bus. The collector is a script that prints the
    status from a file."""
    status_file = os.path.join(setup.root, f"status-{services}.json")
    with open(status_file, "w") as f:
        json.dump(large_status.large_status(services), f)
    collector = os.path.join(setup.root, f"collector-{services}")
    with open(collector, "w") as f:
        f.write(f'#!/bin/sh\nif [ "$1" = status ]; then exec cat "{status_file}"; fi\necho "{{}}"\n')
    os.chmod(collector, 0o755)
    tray = Tray(desktop, f"kestrove-{services}", [setup.app], setup.app_env(True, collector),
                lambda labels: len(labels) > services)
    out = {"services": services, "clicks": []}
    try:
        tray.start().wait_full_menu(120)
        out["start_full_menu_ms"] = tray.times["full_menu"]
        out["menu_items"] = tray.menu_size
        sleep_pumping(2)
        # The read-out alone: GetLayout of the whole menu.
        reads = []
        for _ in range(5):
            t = now()
            tray.menu_call("GetLayout", LAYOUT_ARGS, "(u(ia{sv}av))")
            reads.append((now() - t) * 1000.0)
        out["getlayout_ms"] = median(reads)

        updates = []
        desktop.bus.signal_subscribe(tray.sender, "com.canonical.dbusmenu", "LayoutUpdated", tray.menu_path,
                                     None, 0, lambda *a: updates.append(now()))
        for run in range(args.runs + 1):
            item, revision = refresh_item(tray)
            updates.clear()
            state = {}

            def read(_bus=None, _res=None, _data=None):
                if _res is not None:
                    at = now()
                    reply = _bus.call_finish(_res)
                    size = layout_size(reply)
                    # Only a menu built after the click counts.
                    if size > services and reply.get_child_value(0).get_uint32() > revision:
                        state["full"] = at
                        return
                    if 0 < size <= services:
                        state.setdefault("placeholder", at)
                state["reading"] = False

            probe = LoopProbe(tray)
            t0 = now()
            tray.menu_call("Event", GLib.Variant("(isvu)", (item, "clicked", GLib.Variant("i", 0), 0)), None)
            probe.start()
            seen = 0
            deadline = now() + 180
            while "full" not in state:
                pump(lambda: len(updates) > seen or "full" in state or now() > deadline, 185, "a layout update")
                if now() > deadline:
                    raise TimeoutError("the large menu did not come back")
                if len(updates) > seen and not state.get("reading"):
                    seen = len(updates)
                    state["reading"] = True
                    state.setdefault("first_update", updates[seen - 1])
                    desktop.bus.call(tray.sender, tray.menu_path, "com.canonical.dbusmenu", "GetLayout",
                                     LAYOUT_ARGS, None, 0, 30000, None, read, None)
                    pump(lambda: not state.get("reading") or "full" in state, 60, "GetLayout")
            click = {"full_ms": (state["full"] - t0) * 1000.0,
                     "last_update_ms": (updates[-1] - t0) * 1000.0,
                     "longest_block_ms": probe.stop(),
                     "layout_updates": len(updates)}
            if "placeholder" in state:
                click["placeholder_ms"] = (state["placeholder"] - t0) * 1000.0
            click["app_rss_mb"] = procstat.memory(tray.proc.pid)["rss"]
            if run > 0:
                out["clicks"].append(click)
            log(f"scale {services} click {run}:", {k: round(v, 1) for k, v in click.items()})
            sleep_pumping(1)
        out["click_full_ms"] = median(c["full_ms"] for c in out["clicks"])
        out["click_last_update_ms"] = median(c["last_update_ms"] for c in out["clicks"])
        out["longest_block_ms"] = max(c["longest_block_ms"] for c in out["clicks"])
        out["longest_block_median_ms"] = median(c["longest_block_ms"] for c in out["clicks"])
        out["memory"] = memory_of(tray)
    finally:
        tray.stop()
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--collector", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--settle", type=float, default=2.0, help="seconds after start-up before memory is read")
    parser.add_argument("--window-settle", type=float, default=3.0,
                        help="seconds after the setup window maps before memory is read")
    parser.add_argument("--closed-settle", type=float, default=5.0,
                        help="seconds after the setup window closed before memory is read")
    parser.add_argument("--compare-app", help="another build of the app, measured interleaved in the window phase")
    parser.add_argument("--idle-seconds", type=float, default=60)
    parser.add_argument("--scale-sizes", default="100,1000,10000", help="service counts for the scale phase")
    parser.add_argument("--phases", default="startup,window,idle,scale")
    parser.add_argument("--startup-kinds", default="", help="only these start-up variants (comma-separated)")
    parser.add_argument("--minimal-tray", help="bench/minimal_tray.c, built")
    parser.add_argument("--peer", default="syncthingtray --single-instance",
                        help="the peer tray app's command line; empty for none")
    args = parser.parse_args()
    if args.peer and shutil.which(args.peer.split()[0]) is None:
        log(f"{args.peer.split()[0]} is not installed: no peer")
        args.peer = ""

    desktop = Desktop()
    setup = Setup(args)
    phases = args.phases.split(",")
    out = {"peer": args.peer, "runs": args.runs, "settle": args.settle, "window_settle": args.window_settle}

    def save():  # after each phase, so that a failure keeps what was measured
        with open(args.out, "w") as f:
            json.dump(out, f, indent=1)

    def starting(phase):
        with open("/proc/loadavg") as f:
            out.setdefault("load_at_start", {})[phase] = " ".join(f.read().split()[:3])

    if "startup" not in phases:
        # The first GTK program on the display initialises OpenGL (see
        # forget_gl_visuals); the start-up phase's warm-up run does it too.
        ours(desktop, setup, True).start().wait_full_menu().stop()
    if "startup" in phases:
        starting("startup")
        out["startup"] = run_startup(desktop, setup, args)
        save()
    if "window" in phases:
        starting("window")
        out["window"] = run_window(desktop, setup, args)
        save()
    if "idle" in phases:
        starting("idle")
        out["idle"] = run_idle(desktop, setup, args)
        log("idle:", out["idle"])
        save()
    if "scale" in phases:
        out["scale"] = []
        for n in args.scale_sizes.split(","):
            if n:
                starting(f"scale {n}")
                out["scale"].append(run_scale(desktop, setup, args, int(n)))
                save()


if __name__ == "__main__":
    main()
