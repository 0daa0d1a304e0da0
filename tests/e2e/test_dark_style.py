#!/usr/bin/python3
"""The setup window follows the desktop's light or dark style, as the
desktop portal publishes it (org.freedesktop.appearance color-scheme):
dark from the start when the portal says so, switching while open when the
setting changes; with no portal, or one that never answers, it opens at
once as before, light."""
import os
import subprocess
import time
import unittest

from Xlib import X, display

from atspi_page import Page
from close_window import find as find_window
from harness import HERE, GLib, Session, run_tests, screenshot, wait_for

# The page's background (--bg) in each style.
LIGHT = (0xf6, 0xf6, 0xf7)
DARK = (0x11, 0x11, 0x14)


def page_background():
    """The colour of the setup window near its bottom left corner, where
    the page shows its plain background; None while there is no window."""
    d = display.Display()
    try:
        window = find_window(d.screen().root, "Kestrove setup")
        if window is None:
            return None
        geometry = window.get_geometry()
        if geometry.width < 40 or geometry.height < 40:
            return None
        image = window.get_image(8, geometry.height - 8, 1, 1, X.ZPixmap, 0xffffffff)
        blue, green, red = image.data[0], image.data[1], image.data[2]
        return (red, green, blue)
    except Exception:
        return None
    finally:
        d.close()


class DarkStyle(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.portal = None

    def tearDown(self):
        self.session.close()
        if self.portal is not None:
            self.portal.terminate()
            self.portal.wait()
            self.portal.stdout.close()

    def start_portal(self, value, mode=None):
        self.portal = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "fake_portal.py"), str(value)] + ([mode] if mode else []),
            stdout=subprocess.PIPE, text=True)
        self.assertEqual(self.portal.stdout.readline().strip(), "ready")

    def set_portal(self, value):
        self.session.bus.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                   "com.plovenik.kestrove.TestPortal", "Set", GLib.Variant("(u)", (value,)),
                                   None, 0, 5000, None)

    def open_window(self):
        """Starts the app on a computer that is not paired: the setup window
        opens at start, with the pairing form."""
        s = self.session
        s.start_app()
        s.wait_tray()
        Page(s.app.pid).wait_find("heading", "Connect this computer")

    def wait_background(self, colour, what):
        wait_for(lambda: page_background() == colour, what=what)

    def test_starts_dark_and_follows_a_switch_while_open(self):
        self.start_portal(1)
        self.open_window()
        self.wait_background(DARK, "the dark page")
        screenshot("setup-window-dark")
        self.set_portal(2)  # the user switches to light
        self.wait_background(LIGHT, "the light page")
        self.set_portal(1)
        self.wait_background(DARK, "the dark page again")

    def test_an_older_portal_is_read_too(self):
        self.start_portal(1, "--read-only")
        self.open_window()
        self.wait_background(DARK, "the dark page")

    def test_no_preference_or_no_portal_stays_light(self):
        cases = [("no preference", 0, None), ("no portal", None, None),
                 ("a portal that never answers", 1, "--silent")]
        for name, value, mode in cases:
            with self.subTest(name):
                if value is not None:
                    self.start_portal(value, mode)
                self.open_window()
                self.wait_background(LIGHT, "the light page")
                # Past the bound on the portal's answer: still light.
                time.sleep(6)
                self.assertEqual(page_background(), LIGHT)
                # The next case in a fresh session.
                self.tearDown()
                self.setUp()


if __name__ == "__main__":
    run_tests()
