#!/usr/bin/python3
"""The tray item in a real xfce4-panel (its Status Tray plugin): it appears,
its icon follows the attention state both ways, also after the panel
restarts, a left click shows its menu, and a menu left open stays open
while timer refreshes add and remove lines, redrawing a changed line in
place and keeping its size (new lines wait until it has closed)."""
import unittest

from harness import run_tests
from hosts import HostScenario, XfcePanel


class Xfce(HostScenario, unittest.TestCase):
    PANEL = XfcePanel
    NAME = "xfce"
    LEFT_CLICK = "menu"


if __name__ == "__main__":
    run_tests()
