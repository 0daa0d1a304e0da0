#!/usr/bin/python3
"""The tray item in a real lxqt-panel (its Status Notifier plugin) under
openbox: it appears, light on the dark panel, its icon follows the attention state both ways, also
after the panel restarts, a left click (Activate) opens the setup window,
and a menu left open stays open while timer refreshes add and remove
lines, showing at once a changed line and one that comes back (lines new to
the menu, or wider than it, wait until it closes)."""
import unittest

from harness import run_tests
from hosts import HostScenario, LxqtPanel


class Lxqt(HostScenario, unittest.TestCase):
    PANEL = LxqtPanel
    NAME = "lxqt"
    LEFT_CLICK = "window"
    LINES_SHOWN_WHILE_OPEN = 1  # Borealis, back in its hidden line
    LIGHT_ICON = True  # its black panel draws the icon's own colours


if __name__ == "__main__":
    run_tests()
