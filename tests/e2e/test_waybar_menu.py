#!/usr/bin/python3
"""The tray menu in waybar on sway (Wayland), chosen from with a pointer.

waybar asks for news (AboutToShowGroup) at every opening and says nothing
when its menu closes; a Wayland app cannot see another's menu window. An
open menu there takes no change (it would leave a blank band), so a
refresh waits while it is open. Choosing an item closes it: what waited
goes out then, and the menu opened again right away shows it whole.

sway runs as in sway.py; waybar, the app and this test reach it through
its socket."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import ARTIFACTS, Session, pair_this_computer, run_tests, wait_for
from hosts import HEALTHY, Collector, app_env, grown, pixels
from sway import Sway

POINTER_HELPER = os.environ.get("KESTROVE_TEST_VIRTUAL_POINTER", "")
WIDTH, HEIGHT = 1280, 800
ICON = (WIDTH - 20, 15)          # the tray's only item, at the bar's right end
ICON_BOX = (WIDTH - 30, 5, 30, 20)
MENU_POINT = (WIDTH - 60, 100)   # inside the menu it opens below the icon
# "Refresh status" is the row this far above the menu's bottom edge: below
# it come a separator and "Quit" (GTK's menu rows in DejaVu Sans 10).
REFRESH_ABOVE_BOTTOM = 42


@unittest.skipUnless(shutil.which("sway") and shutil.which("waybar") and shutil.which("grim"),
                     "sway, waybar or grim is not installed")
@unittest.skipUnless(POINTER_HELPER, "the virtual pointer helper was not built")
class WaybarMenu(unittest.TestCase):
    def setUp(self):
        pair_this_computer()  # no setup window at start: only the bar and the menu on screen
        self.session = Session(watcher=False)  # waybar's tray is the watcher
        self.folder = tempfile.mkdtemp(prefix="kestrove-waybar-")
        self.sway = Sway(self.folder, WIDTH, HEIGHT)
        self.env = dict(os.environ, WAYLAND_DISPLAY=self.sway.wayland_display, XDG_RUNTIME_DIR=self.sway.runtime,
                        GDK_BACKEND="wayland", DISPLAY="")
        self.children = []
        bar = os.path.join(self.folder, "waybar.json")
        with open(bar, "w") as f:
            json.dump({"position": "top", "height": 30, "modules-right": ["tray"], "tray": {"icon-size": 20}}, f)
        with open(os.path.join(self.folder, "waybar.log"), "w") as log:
            self.children.append(subprocess.Popen(["waybar", "-c", bar], env=self.env, stdout=log,
                                                  stderr=subprocess.STDOUT))
        self.pointer = subprocess.Popen([POINTER_HELPER, str(WIDTH), str(HEIGHT)], env=self.env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.children.append(self.pointer)

    def tearDown(self):
        self.session.close()
        for child in reversed(self.children):
            if child is self.pointer:
                child.stdin.close()
            child.terminate()
            try:
                child.wait(10)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
        self.pointer.stdout.close()
        self.sway.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def hand(self, command):
        self.pointer.stdin.write(command + "\n")
        self.pointer.stdin.flush()
        self.assertEqual(self.pointer.stdout.readline().strip(), "ok", command)

    def click(self, point, button):
        self.hand(f"move {point[0]} {point[1]}")
        time.sleep(0.3)  # the surface under the pointer learns it is there
        self.hand(f"click {button}")

    def shot(self, name):
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, f"waybar-{name}.png")
        subprocess.run(["grim", path], env=self.env, check=True)
        return path

    def menu_shown(self, name):
        """Whether a menu is drawn below the icon (light pixels on sway's
        dark background)."""
        return min(pixels(self.shot(name), (*MENU_POINT, 1, 1))[0]) > 200

    def menu_bottom(self, path):
        """The last row of the menu's pixels below MENU_POINT."""
        x, y = MENU_POINT
        column = pixels(path, (x, y, 1, HEIGHT - y))
        light = 0
        while light < len(column) and min(column[light]) > 200:
            light += 1
        return y + light - 1

    def owner(self):
        names = self.session.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           "ListNames", None, None, 0, 2000, None).unpack()[0]
        return next((n for n in names if n.startswith(":") and self.session.app_owns(n)), None)

    def test_a_chosen_item_closes_the_menu_and_what_waited_goes_out(self):
        collector = Collector(self.folder)
        self.session.start_app(env=dict(app_env(collector), **{k: self.env[k] for k in
                                                               ("WAYLAND_DISPLAY", "GDK_BACKEND", "DISPLAY")}))
        self.session.tray = (wait_for(self.owner, 20, what="the app on the bus"), "/StatusNotifierItem")
        first = self.session.wait_menu(lambda m: "A Refresh status" in m and "L ✓ Atlas · usage" in m)
        wait_for(lambda: any(min(p) > 200 for p in pixels(self.shot("icon"), ICON_BOX)), 20,
                 what="the icon in waybar's tray")

        self.click(ICON, 273)
        wait_for(lambda: self.menu_shown("open"), 10, what="the menu to open")
        opened = time.monotonic()

        # A timer refresh adds lines: the open menu keeps what it has.
        collector.set(grown(HEALTHY))
        collector.wait_runs(2)
        self.assertEqual(self.session.menu_text(), first)

        # Choosing "Refresh status" closes the menu; what waited goes out
        # at once, long before the menu would count as closed by its age.
        self.click((MENU_POINT[0], self.menu_bottom(self.shot("held")) - REFRESH_ABOVE_BOTTOM), 272)
        wait_for(lambda: "L Last run  2026-12-15T09:12:44Z" in self.session.menu_text(), 5,
                 what="the held lines after a choice")
        self.assertLess(time.monotonic() - opened, 15)
        self.assertIn("L ✓ Borealis · billing", self.session.menu_text())
        self.assertFalse(self.menu_shown("chosen"))


if __name__ == "__main__":
    run_tests()
