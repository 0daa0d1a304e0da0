#!/usr/bin/python3
"""The setup window follows the desktop's light or dark style, as the
desktop portal publishes it (org.freedesktop.appearance color-scheme):
dark from the start when the portal says so, switching while open when the
setting changes, its title bar too (GTK draws it on Wayland); with no
portal, or one that never answers, it opens at once as before, light."""
import glob
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from Xlib import X, display

from atspi_page import Page
from close_window import find as find_window
from harness import ARTIFACTS, HERE, GLib, Session, run_tests, screenshot, wait_for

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


def read_png(path):
    """(width, height, RGB bytes) of a PNG, by way of ImageMagick."""
    data = subprocess.run(["convert", path, "ppm:-"], capture_output=True, check=True).stdout
    magic, width, height, depth, pixels = data.split(maxsplit=4)
    assert magic == b"P6" and depth == b"255"
    return int(width), int(height), pixels


def title_bar_colour(path, page_colour):
    """The colour of the title bar GTK draws above the page, or None while
    the page does not show `page_colour`: the page's bottom row is found by
    its background, then its left margin is followed up to its top (the
    glow near the top tints it a little), and the title bar lies just
    above."""
    width, height, pixels = read_png(path)

    def at(x, y):
        return tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3])

    def near(colour):
        return all(abs(a - b) <= 12 for a, b in zip(colour, page_colour))

    # The page's bottom row: nearly the window's width (720 px) of its
    # background; no control on the page is as wide.
    wanted = bytes(page_colour) * 600
    for y in range(height - 1, 10, -1):
        row = pixels[y * width * 3:(y + 1) * width * 3]
        x = row.find(wanted)
        while x >= 0 and x % 3:
            x = row.find(wanted, x + 1)
        if x < 0:
            continue
        x = x // 3 + 2
        top = y
        while top > 0 and near(at(x, top - 1)):
            top -= 1
        return at(x + 18, top - 10) if top > 10 else None
    return None


@unittest.skipUnless(shutil.which("weston") and shutil.which("weston-screenshooter"), "weston is not installed")
class DarkTitleBar(unittest.TestCase):
    """On Wayland GTK draws the title bar: it follows the style as the page does."""

    def setUp(self):
        self.session = Session()
        self.socket = f"kestrove-dark-{os.getpid()}"
        self.weston_log = open(os.path.join(self.session.tmp, "weston.log"), "w")
        # Drawn in memory (pixman), so that a screenshot shows it; --debug
        # lets weston-screenshooter take one.
        self.weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--debug", f"--socket={self.socket}",
             "--idle-time=0", "--no-config", "--width=1000", "--height=800"],
            stdout=self.weston_log, stderr=subprocess.STDOUT)
        wait_for(lambda: os.path.exists(os.path.join(os.environ["XDG_RUNTIME_DIR"], self.socket)),
                 what="weston's socket")
        self.portal = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_portal.py"), "1"],
                                       stdout=subprocess.PIPE, text=True)
        self.assertEqual(self.portal.stdout.readline().strip(), "ready")

    def tearDown(self):
        self.session.close()
        self.portal.terminate()
        self.portal.wait()
        self.portal.stdout.close()
        self.weston.terminate()
        self.weston.wait(10)
        self.weston_log.close()

    def shot(self, keep_as=None):
        """A screenshot of weston's screen; kept in the artifacts folder
        under `keep_as` when given."""
        folder = tempfile.mkdtemp(dir=self.session.tmp)
        subprocess.run(["weston-screenshooter"], cwd=folder, env=dict(os.environ, WAYLAND_DISPLAY=self.socket),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        [path] = glob.glob(os.path.join(folder, "*.png"))
        if keep_as:
            os.makedirs(ARTIFACTS, exist_ok=True)
            shutil.copy(path, os.path.join(ARTIFACTS, keep_as + ".png"))
        return path

    def test_the_title_bar_is_dark_and_turns_light_with_the_desktop(self):
        s = self.session
        s.start_app({"WAYLAND_DISPLAY": self.socket, "GDK_BACKEND": "wayland", "DISPLAY": ""})
        s.wait_tray()
        Page(s.app.pid).wait_find("heading", "Connect this computer", timeout=60)
        dark = wait_for(lambda: title_bar_colour(self.shot(), DARK), what="the dark page")
        self.assertTrue(all(c < 0x60 for c in dark), dark)
        self.shot("setup-window-wayland-dark")
        s.bus.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                        "com.plovenik.kestrove.TestPortal", "Set", GLib.Variant("(u)", (2,)), None, 0, 5000, None)
        light = wait_for(lambda: title_bar_colour(self.shot(), LIGHT), what="the light page")
        self.assertTrue(all(c > 0xb0 for c in light), light)
        self.shot("setup-window-wayland-light")


if __name__ == "__main__":
    run_tests()
