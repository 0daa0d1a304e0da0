#!/usr/bin/python3
"""The tray item in a real xfce4-panel (its Status Tray plugin): it appears,
its icon follows the attention state both ways, also after the panel
restarts, a left click shows its menu, and a menu left open stays open
while timer refreshes add and remove lines, redrawing a changed line in
place and keeping its size (new lines wait until it has closed).

xfce4-panel asks AboutToShow each time it opens the menu and never says
it closed: the app sees its menu window go instead. So a menu left open
for long keeps its lines whole, and one opened again soon after it closed
shows the status of that moment."""
import time
import unittest

from harness import run_tests, screenshot
from hosts import HEALTHY, HostScenario, MenuOnScreen, XfcePanel, click, grown, has_icon, key, look, menu_open, \
    wait_look


class Xfce(HostScenario, unittest.TestCase):
    PANEL = XfcePanel
    NAME = "xfce"
    LEFT_CLICK = "menu"

    def open_menu(self, step):
        click(3)
        wait_look(menu_open, self.shot(step), "the menu after a right click")
        time.sleep(0.5)
        return MenuOnScreen(screenshot(self.shot(step + "-read")))

    def close_menu(self, step):
        key("Escape")
        wait_look(lambda seen: not menu_open(seen), self.shot(step), "the menu to close")

    def test_a_menu_open_for_long_keeps_its_lines_whole(self):
        wait_look(has_icon, self.shot("before-long-menu"), "the icon in the panel")
        self.session.wait_menu(lambda m: "A Quit" in m, what="the status menu")
        before = self.open_menu("long-menu")
        # Longer than the menu used to count as open without a word from
        # the host; then a refresh adds lines.
        time.sleep(17)
        self.collector.set(grown(HEALTHY))
        self.collector.wait_runs(2)
        time.sleep(0.5)
        during = MenuOnScreen(screenshot(self.shot("long-menu-grown")))
        self.assertTrue(menu_open(look(self.shot("long-menu-grown-look"))), "the menu closed at a refresh")
        self.assertEqual(during.lines[-1], before.lines[-1], "Quit is not the open menu's last line")
        self.assertEqual(len(during.lines), len(before.lines), "the open menu took lines it cannot grow for")
        self.close_menu("long-menu-closed")
        # Once closed, the menu has them.
        again = self.open_menu("long-menu-again")
        self.close_menu("long-menu-again-closed")
        self.assertEqual(len(again.lines), len(before.lines) + 2)  # Last run and Borealis
        self.assertEqual(again.lines[-1], before.lines[-1])

    def test_a_menu_opened_again_soon_shows_the_new_status(self):
        wait_look(has_icon, self.shot("before-soon"), "the icon in the panel")
        self.session.wait_menu(lambda m: "A Quit" in m, what="the status menu")
        before = self.open_menu("soon-menu")
        self.close_menu("soon-menu-closed")
        # A few seconds after it opened, with the menu closed, a refresh
        # adds lines; the menu opened again shows them, whole.
        self.collector.set(grown(HEALTHY))
        self.collector.wait_runs(2)
        again = self.open_menu("soon-menu-again")
        self.close_menu("soon-menu-again-closed")
        self.assertEqual(len(again.lines), len(before.lines) + 2)  # Last run and Borealis
        self.assertEqual(again.lines[-1], before.lines[-1], "Quit is not the menu's last line")


if __name__ == "__main__":
    run_tests()
