"""Real status-bar hosts for end-to-end tests: xfce4-panel and lxqt-panel,
each showing one panel along the top of the screen with only its tray, so
the app's icon is the panel's first item. Run inside run-session.sh.

The hosts show nothing of an item over D-Bus, so what the user sees is read
from screenshots of the screen (imagemagick): the icon in the panel, its
orange attention dot, a menu open below it. Screenshots are kept in the
artifacts folder.
"""
import json
import os
import re
import shlex
import signal
import subprocess
import time

from gi.repository import GLib

from harness import Session, close_window, pair_this_computer, screenshot, wait_for, windows_named  # noqa: F401

PANEL = (0, 0, 1280, 32)        # the panel: x, y, width, height
ICON = (0, 0, 40, 32)           # the panel's first item
BELOW_ICON = (0, 34, 300, 200)  # where the item's menu opens
WATCHER = "org.kde.StatusNotifierWatcher"


# --- what the screen shows ---------------------------------------------------
# One pixel of imagemagick's text format: "x,y: (r,g,b)" or "(r,g,b,a)"; a
# grey image's pixels are "(v)" in imagemagick 7 ("(v,v,v)" in 6).
PIXEL = re.compile(r"^\d+,\d+: \(([\d.]+(?:,[\d.]+)*)\)")


def rgb(channels):
    """(r, g, b) of a pixel given as its channel values in imagemagick's
    text format: one grey value, or red, green, blue and maybe alpha."""
    values = [int(float(v)) for v in channels.split(",")]
    if len(values) in (1, 2):  # grey, or grey and alpha
        return (values[0],) * 3
    return tuple(values[:3])


def pixels(path, box):
    x, y, w, h = box
    out = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "txt:-"],
                         check=True, capture_output=True, text=True).stdout
    return [rgb(m.group(1)) for m in map(PIXEL.match, out.splitlines()) if m]


def is_orange(p):
    # The attention dot is #f57900.
    r, g, b = p
    return r > 200 and 70 < g < 180 and b < 80


def look(name):
    """What the panel shows now: the icon's pixels (those unlike the
    panel's background), its orange ones, and the light pixels of a menu
    open below it."""
    path = screenshot(name)
    background = pixels(path, (PANEL[2] - 8, PANEL[3] // 2, 1, 1))[0]
    icon = [p for p in pixels(path, ICON) if sum(abs(a - b) for a, b in zip(p, background)) > 90]
    menu = [p for p in pixels(path, BELOW_ICON) if min(p) > 200]
    return {"icon": len(icon), "orange": sum(map(is_orange, icon)), "light": sum(min(p) > 200 for p in icon),
            "menu": len(menu), "path": path}


def wait_look(predicate, name, what, timeout=20):
    """Screenshots until one satisfies `predicate`; answers its look."""
    def check():
        seen = look(name)
        return seen if predicate(seen) else None
    try:
        return wait_for(check, timeout, interval=0.3, what=what)
    except AssertionError:
        raise AssertionError(f"timed out waiting for {what}: last screen {look(name)}")


def has_icon(seen):
    return seen["icon"] >= 20


def attention(seen):
    return has_icon(seen) and seen["orange"] >= 4


def no_attention(seen):
    return has_icon(seen) and seen["orange"] == 0


def menu_open(seen):
    return seen["menu"] >= 3000


def click(button, box=ICON):
    x, y, w, h = box
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", str(button)], check=True)


def key(name):
    subprocess.run(["xdotool", "key", name], check=True)


# --- an open menu, read from the screen ----------------------------------------
MENU_AREA = (0, 32, 640, 600)  # where a menu opened from the icon lies


def gray(path, box):
    """The pixels of `box` in the screenshot `path` as rows of grey levels."""
    x, y, w, h = box
    data = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-colorspace", "Gray",
                           "-depth", "8", "gray:-"], check=True, capture_output=True).stdout
    return [data[r * w:(r + 1) * w] for r in range(h)]


class MenuOnScreen:
    """The open menu in a screenshot: its box (the light area below the
    panel) and its lines of text, each the set of its ink pixels relative to
    the line's top and the menu's left edge. Separators (a row or two) are
    not lines. Equal lines rendered at the same place have equal sets."""

    def __init__(self, path):
        self.path = path
        rows = gray(path, MENU_AREA)
        light = [sum(v > 190 for v in row) > 60 for row in rows]
        if True not in light:
            raise AssertionError(f"no menu on the screen ({path})")
        top = light.index(True)
        bottom = top
        while bottom + 1 < len(rows) and light[bottom + 1]:
            bottom += 1
        columns = [c for c in range(MENU_AREA[2]) if sum(rows[r][c] > 190 for r in range(top, bottom + 1)) * 2 >
                   bottom - top]
        self.left, self.right, self.top, self.bottom = columns[0], columns[-1], top, bottom
        # The menu's most common grey (a single row may be a separator's).
        counts = {}
        for r in range(top, bottom + 1):
            for v in rows[r][self.left:self.right]:
                counts[v] = counts.get(v, 0) + 1
        background = max(counts, key=counts.get)
        inside = range(self.left + 3, self.right - 2)
        ink_rows = []
        for r in range(top + 2, bottom - 1):
            ink = frozenset(c - self.left for c in inside if rows[r][c] < background - 40)
            ink_rows.append((r, ink))
        self.lines = []
        run = []
        for r, ink in ink_rows + [(None, frozenset())]:
            if ink:
                run.append((r, ink))
                continue
            if len(run) >= 5:  # a line of text, not a separator
                self.lines.append(frozenset((r - run[0][0], c) for r, cs in run for c in cs))
            run = []

    def size(self):
        return (self.right - self.left, self.bottom - self.top)


# --- the item as the host's watcher knows it ----------------------------------
def watcher_owner(bus):
    try:
        return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                             GLib.Variant("(s)", (WATCHER,)), GLib.VariantType("(s)"), 0, 2000, None).unpack()[0]
    except GLib.Error:
        return None


def registered_items(bus):
    try:
        reply = bus.call_sync(WATCHER, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                              GLib.Variant("(ss)", (WATCHER, "RegisteredStatusNotifierItems")),
                              GLib.VariantType("(v)"), 0, 2000, None)
    except GLib.Error:
        return []
    return reply.unpack()[0]


def item_property(bus, item, name):
    """A property of `item` ("<bus name>/<path>", as the watcher lists it)."""
    sender, _, path = item.partition("/")
    reply = bus.call_sync(sender, "/" + path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)),
                          GLib.VariantType("(v)"), 0, 5000, None)
    return reply.unpack()[0]


# --- a collector whose answer the test sets ------------------------------------
HEALTHY = {"ok": True, "server": {"ok": True, "collector": "studio", "services": [
    {"product": {"name": "Atlas"}, "connector": "usage", "satisfiedBy": "K", "mappingComplete": True}]}}
BOREALIS = {"product": {"name": "Borealis"}, "connector": "billing", "satisfiedBy": "K", "mappingComplete": True}


def grown(status):
    """`status` with a "Last run" line and one more service: lines a timer
    refresh adds to the menu."""
    out = json.loads(json.dumps(status))
    out["lastRun"] = {"lastSuccessAt": "2026-12-15T09:12:44Z"}
    out["server"]["services"].append(dict(BOREALIS))
    return out


def unmapped(status):
    """`status` grown, with its first service unmapped and the collector
    asking for it to be connected: a relabel, a line that comes back, and
    new lines wider than the menu was."""
    out = grown(status)
    del out["server"]["services"][0]["satisfiedBy"]
    out["actions"] = [{"message": "Connect 1 service in project setup"}]
    return out


class Collector:
    """A collector script in `folder` answering `status --json` with what
    set() last gave (None: it cannot be reached); counts its status runs."""

    def __init__(self, folder):
        self.status_path = os.path.join(folder, "status.json")
        self.runs_path = os.path.join(folder, "runs")
        self.path = os.path.join(folder, "collector")
        with open(self.path, "w") as f:
            f.write(f'#!/bin/sh\necho "$1" >> "{self.runs_path}"\n'
                    f'[ "$1" = status ] && exec cat "{self.status_path}"\necho "{{}}"\n')
        os.chmod(self.path, 0o755)
        self.set(HEALTHY)

    def set(self, status):
        if status is None:
            text = "not json"
        else:
            text = json.dumps(status)
        with open(self.status_path + ".new", "w") as f:
            f.write(text)
        os.replace(self.status_path + ".new", self.status_path)

    def status_runs(self):
        try:
            with open(self.runs_path) as f:
                return f.read().split().count("status")
        except FileNotFoundError:
            return 0

    def wait_runs(self, more):
        start = self.status_runs()
        wait_for(lambda: self.status_runs() >= start + more, 30, what=f"{more} timer refreshes")
        time.sleep(0.5)  # the hand-off after the run


def refresh(session, collector, status):
    """Gives the collector `status` and refreshes at once (the menu's
    Refresh status, over D-Bus)."""
    collector.set(status)
    session.wait_menu(lambda m: "A Refresh status" in m, what="the status menu")
    session.click("Refresh status")


def follows_attention(session, collector, shot):
    """The icon shows the attention dot, then loses it."""
    refresh(session, collector, None)
    wait_look(attention, shot + "-attention", "the attention dot")
    refresh(session, collector, HEALTHY)
    wait_look(no_attention, shot + "-calm", "the icon without the attention dot")


def app_env(collector):
    # A timer refresh every second.
    return {"KESTROVE_COLLECTOR_BIN": collector.path, "KESTROVE_REFRESH_SECONDS": "1"}


# --- the hosts ------------------------------------------------------------------
class XfcePanel:
    """xfce4-panel with one panel holding its Status Tray plugin."""
    CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""

    def __init__(self, log_path):
        folder = os.path.join(os.environ["XDG_CONFIG_HOME"], "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "xfce4-panel.xml"), "w") as f:
            f.write(self.CONFIG)
        self.log = open(log_path, "a")
        self.process = None

    def start(self):
        # No window manager is needed for the panel and its menus.
        self.process = subprocess.Popen(["xfce4-panel", "--disable-wm-check"], stdout=self.log, stderr=self.log)

    def restart(self):
        subprocess.run(["xfce4-panel", "-r"], check=True, stdout=self.log, stderr=self.log)

    def stop(self):
        subprocess.run(["xfce4-panel", "-q"], stdout=self.log, stderr=self.log)
        if self.process:
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
        self.log.close()


class LxqtPanel:
    """lxqt-panel with one panel holding its Status Notifier plugin, under
    openbox."""
    CONFIG = """[General]
__userfile__=true
panels=panel1

[panel1]
alignment=-1
plugins=statusnotifier
position=Top
panelSize=32
iconSize=22
lineCount=1

[statusnotifier]
type=statusnotifier
"""

    def __init__(self, log_path):
        folder = os.path.join(os.environ["XDG_CONFIG_HOME"], "lxqt")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "panel.conf"), "w") as f:
            f.write(self.CONFIG)
        self.log = open(log_path, "a")
        # As a session starts them: the panel once the window manager has
        # started, which openbox tells by running its startup command. It
        # takes the screen over (_NET_SUPPORTING_WM_CHECK) well before: an
        # lxqt-panel 2.1 that maps its window in between is never managed
        # nor shown, though its tray lists the item.
        started = os.path.join(os.path.dirname(log_path), "openbox-started")
        if os.path.exists(started):
            os.remove(started)
        self.window_manager = subprocess.Popen(["openbox", "--startup", "touch " + shlex.quote(started)],
                                               stdout=self.log, stderr=self.log)
        self.process = None
        wait_for(lambda: os.path.exists(started), what="openbox to start")

    def start(self):
        self.process = subprocess.Popen(["lxqt-panel"], stdout=self.log, stderr=self.log)

    def restart(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(10)
        self.start()

    def stop(self):
        for process in (self.process, self.window_manager):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
        self.log.close()


# --- what every host must do ------------------------------------------------------
class HostScenario:
    """The tests every real host runs (a unittest.TestCase mixin). A
    subclass names PANEL (a class above), NAME (for screenshots),
    LEFT_CLICK: what a left click on the icon does in that host, "menu" or
    "window", LINES_SHOWN_WHILE_OPEN, and LIGHT_ICON: whether the host shows
    the app's own light bars (a host that does not recolour the icon)."""
    PANEL = None
    NAME = ""
    LEFT_CLICK = ""
    LIGHT_ICON = False
    LINES_SHOWN_WHILE_OPEN = 0  # lines an open menu of this host shows as they come back

    def setUp(self):
        self.session = s = Session(watcher=False)
        pair_this_computer()  # no window at start
        self.collector = Collector(s.tmp)
        self.panel = self.PANEL(os.path.join(s.tmp, "panel.log"))
        self.panel.start()
        wait_for(lambda: watcher_owner(s.bus), what="the panel's watcher")
        self.app_log = os.path.join(s.tmp, "app.log")
        with open(self.app_log, "w") as log:
            s.start_app(app_env(self.collector), stderr=log)
        self.wait_item()

    def tearDown(self):
        self.session.stop_app()
        self.panel.stop()
        self.session.close()

    def wait_item(self):
        """Waits until the panel's watcher lists the app's item; answers it."""
        s = self.session

        def ours():
            for item in registered_items(s.bus):
                sender, _, path = item.partition("/")
                if s.app_owns(sender):
                    s.tray = (sender, "/" + path)
                    return item
            return None
        return wait_for(ours, what="the panel to list the app's item")

    def shot(self, step):
        return f"{self.NAME}-{step}"

    def refresh(self, status):
        refresh(self.session, self.collector, status)

    def follows_attention(self, step):
        follows_attention(self.session, self.collector, self.shot(step))

    def assert_no_criticals(self):
        with open(self.app_log) as f:
            criticals = [line for line in f if "CRITICAL" in line]
        self.assertEqual(criticals, [])

    def test_icon_follows_the_state_also_after_a_panel_restart(self):
        s = self.session
        item = self.wait_item()
        started = wait_look(no_attention, self.shot("started"), "the icon in the panel")
        if self.LIGHT_ICON:
            # The panel is dark: the app's light bars stand out on it.
            self.assertGreaterEqual(started["light"], 20, started)
        # Pixels beside the name, for hosts without an SVG loader: ARGB32,
        # square, at the usual sizes.
        for name in ("IconPixmap", "AttentionIconPixmap"):
            drawings = item_property(s.bus, item, name)
            self.assertEqual(sorted(w for w, _, _ in drawings), [16, 22, 24, 32, 48, 64], name)
            for width, height, data in drawings:
                self.assertEqual((height, len(data)), (width, width * height * 4), name)
                self.assertGreater(max(data[0::4]), 0, f"{name} {width} is all transparent")
        title = "Kestrove — ● \u2068studio\u2069"
        self.assertEqual(item_property(s.bus, item, "ToolTip"), ("", [], title, ""))
        self.follows_attention("before-restart")
        self.refresh(None)
        wait_look(attention, self.shot("attention-before-restart"), "the attention dot")
        self.assertEqual(item_property(s.bus, item, "ToolTip")[2], "Kestrove — Collector not reachable")

        # The panel restarts while attention is shown: the icon comes back
        # with the dot, and follows the state as before.
        owner = watcher_owner(s.bus)
        self.panel.restart()
        wait_for(lambda: watcher_owner(s.bus) not in (None, owner), what="the restarted panel's watcher")
        self.wait_item()
        wait_look(attention, self.shot("restarted"), "the icon back in the restarted panel, with its dot")
        self.refresh(HEALTHY)
        wait_look(no_attention, self.shot("restarted-calm"), "the icon without the dot after the restart")
        self.follows_attention("after-restart")
        self.assert_no_criticals()

    def test_left_click(self):
        wait_look(has_icon, self.shot("before-click"), "the icon in the panel")
        click(1)
        if self.LEFT_CLICK == "window":
            wait_for(lambda: windows_named("Kestrove setup"), 30, what="the setup window after a left click")
            screenshot(self.shot("left-click"))
            close_window("Kestrove setup")
        else:
            wait_look(menu_open, self.shot("left-click"), "the menu after a left click")
            key("Escape")
            wait_look(lambda seen: not menu_open(seen), self.shot("left-click-closed"), "the menu to close")
        self.assertEqual(windows_named("Kestrove setup"), [])

    def test_open_menu_shows_what_the_host_draws(self):
        """Timer refreshes with the menu open: the host's open menu takes
        what it can draw (the service's new mark; in LXQt also a line that
        comes back) and keeps Quit at its bottom and every line whole; what
        waits is there once the menu opens again."""
        s = self.session
        wait_look(has_icon, self.shot("before-open-menu"), "the icon in the panel")
        # Borealis once in the menu, then gone: its line is hidden.
        self.collector.set({**HEALTHY, "server": {**HEALTHY["server"],
                                                  "services": HEALTHY["server"]["services"] + [BOREALIS]}})
        s.wait_menu(lambda m: "L ✓ Borealis · billing" in m, what="Borealis in the menu")
        self.collector.set(HEALTHY)
        s.wait_menu(lambda m: "L ✓ Borealis · billing" not in m and "A Quit" in m, what="Borealis gone")
        click(3)
        wait_look(menu_open, self.shot("open-menu"), "the menu after a right click")
        time.sleep(0.5)
        before = MenuOnScreen(screenshot(self.shot("open-menu-before")))

        self.collector.set(unmapped(HEALTHY))
        self.collector.wait_runs(2)
        time.sleep(0.5)
        during = MenuOnScreen(screenshot(self.shot("open-menu-during")))
        self.assertTrue(menu_open(look(self.shot("open-menu-during-look"))), "the menu closed at a refresh")
        self.assertNotEqual(during.lines, before.lines, "the open menu did not change at all")
        self.assertEqual(len(during.lines), len(before.lines) + self.LINES_SHOWN_WHILE_OPEN)
        self.assertEqual(during.lines[-1], before.lines[-1], "Quit is not the menu's last line")

        key("Escape")
        wait_look(lambda seen: not menu_open(seen), self.shot("open-menu-closed"), "the menu to close")
        s.wait_menu(lambda m: "L Connect 1 service in project setup" in m and "L … Atlas · usage" in m and
                    "L ✓ Borealis · billing" in m and "L Last run  2026-12-15T09:12:44Z" in m,
                    what="the whole menu once closed")
        click(3)
        wait_look(menu_open, self.shot("open-menu-again"), "the menu opened again")
        time.sleep(0.5)
        again = MenuOnScreen(screenshot(self.shot("open-menu-again-read")))
        key("Escape")
        # Last run, Borealis and the collector's request.
        self.assertEqual(len(again.lines), len(before.lines) + 3)
        self.assertEqual(again.lines[-1], before.lines[-1])
        # Every line the open menu showed is drawn as the menu sized for
        # it draws it: nothing cut, no scroll arrow.
        for n, line in enumerate(during.lines):
            self.assertIn(line, again.lines, f"line {n} of the open menu is not drawn whole")

    def test_open_menu_survives_timer_refreshes(self):
        wait_look(has_icon, self.shot("before-menu"), "the icon in the panel")
        self.session.wait_menu(lambda m: "A Quit" in m, what="the status menu")
        click(3)
        wait_look(menu_open, self.shot("menu-open"), "the menu after a right click")
        # Timer refreshes that add lines, then take them away again.
        for status, step in ((grown(HEALTHY), "menu-grown"), (HEALTHY, "menu-shrunk")):
            self.collector.set(status)
            self.collector.wait_runs(2)
            self.assertTrue(menu_open(look(self.shot(step))), f"the menu closed at a timer refresh ({step})")
        key("Escape")
        wait_look(lambda seen: not menu_open(seen), self.shot("menu-closed"), "the menu to close")
        # Now closed, the menu shows the lines of the last status.
        self.collector.set(grown(HEALTHY))
        self.session.wait_menu(lambda m: "L Last run  2026-12-15T09:12:44Z" in m and "L ✓ Borealis · billing" in m,
                               what="the grown menu")
