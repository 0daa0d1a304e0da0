#!/usr/bin/python3
"""The screenshot reader of the tray-host tests, against the imagemagick
installed here: pictures of known colours read back as those colours,
whichever way this version writes a pixel (imagemagick 7 writes a grey
picture's pixels as one value)."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import run_tests
from hosts import gray, is_orange, pixels

# (what, imagemagick's colour, the pixel read back)
CASES = [
    ("all grey (stored as a grey picture)", "#808080", (128, 128, 128)),
    ("black", "#000000", (0, 0, 0)),
    ("the attention dot's orange", "#f57900", (245, 121, 0)),
    ("half transparent blue", "rgba(0,0,255,0.5)", (0, 0, 255)),
]


class ScreenReading(unittest.TestCase):
    def picture(self, colour):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "picture.png")
        subprocess.run(["convert", "-size", "6x4", f"xc:{colour}", path], check=True, capture_output=True)
        return path

    def test_pixels_of_each_colour(self):
        for what, colour, expected in CASES:
            with self.subTest(what):
                seen = pixels(self.picture(colour), (1, 1, 3, 2))
                self.assertEqual(seen, [expected] * 6)

    def test_orange_and_grey_levels(self):
        path = self.picture("#f57900")
        self.assertTrue(all(map(is_orange, pixels(path, (0, 0, 6, 4)))))
        self.assertFalse(any(map(is_orange, pixels(self.picture("#808080"), (0, 0, 6, 4)))))
        rows = gray(self.picture("#808080"), (0, 0, 6, 4))
        self.assertEqual([list(row) for row in rows], [[128] * 6] * 4)


if __name__ == "__main__":
    run_tests()
