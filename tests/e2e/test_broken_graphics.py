#!/usr/bin/python3
"""A machine whose graphics stack does not start: the web engine's process
aborts at once. The setup window tries once more with safe rendering
(software GL, no acceleration), remembers for the app's session that the
machine needs it, and when even that fails says why in plain words, with
the engine's own line. An engine that copes with a broken installation on
its own shows the page at once. A web process that hangs instead of
showing the page counts as one that could not start."""
import os
import subprocess
import unittest

from atspi_page import Page
from harness import DEMO_COLLECTOR, Session, close_window as harness_close_window, processes, run_tests, screenshot, wait_for

GRAPHICS_FAILED = "The setup page could not start: the graphics stack (OpenGL/EGL) of this computer could not be"
SAFE_MARK = b"KESTROVE_SAFE_RENDERING=1"
CRASHING_DRIVER = os.environ.get("KESTROVE_TEST_CRASHING_GL_DRIVER", "")


def engine_version():
    out = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True, text=True).stdout
    return tuple(int(part) for part in out.strip().split(".")[:2]) if out.strip() else (0, 0)


# What each case does to the setup window: "message" (it gives up and shows
# the engine's line), "safe" (safe rendering gets past it and the page
# shows), "renders" (the engine copes on its own: the page shows at once).
#
# Broken installations, reproduced by settings: they make WebKitGTK 2.50's
# web process abort. From 2.54 on (Mesa 25) the engine draws without the GPU
# on its own when EGL is missing or fails, so none of them breaks it any
# more, and no setting found does (nor a missing Vulkan driver under zink,
# which hangs instead); there a test library that plays a driver crashing
# the web process (tests/support/crashing_gl_driver.c) breaks it.
if engine_version() < (2, 54):
    CASES = [
        ("no EGL vendor library", {"__EGL_VENDOR_LIBRARY_FILENAMES": "/nonexistent.json"}, "message",
         "Could not create default EGL display: EGL_BAD_PARAMETER. Aborting..."),
        ("no Mesa drivers", {"LIBGL_DRIVERS_PATH": "/nonexistent"}, "message",
         "Could not create surfaceless EGL display: EGL_NOT_INITIALIZED. Aborting..."),
        ("a Gallium driver that does not exist", {"GALLIUM_DRIVER": "bogus"}, "safe", None),
    ]
else:
    CASES = [
        ("no EGL vendor library", {"__EGL_VENDOR_LIBRARY_FILENAMES": "/nonexistent.json"}, "renders", None),
        ("a Gallium driver that does not exist", {"GALLIUM_DRIVER": "bogus"}, "renders", None),
        ("a driver that crashes the web process as it starts",
         {"LD_PRELOAD": CRASHING_DRIVER, "KESTROVE_TEST_GL_CRASH": "always"}, "message",
         "EGL driver (test stand-in): crashed as the process started. Aborting..."),
        ("a hardware driver that crashes (software GL works)",
         {"LD_PRELOAD": CRASHING_DRIVER, "KESTROVE_TEST_GL_CRASH": "hardware"}, "safe", None),
    ]


# A driver that hangs the web process as it starts (a Gallium driver over a
# Vulkan that is not there did so): the page is not shown within its time
# (KESTROVE_PAGE_SHOW_SECONDS, short here), and that counts as a failed start.
HANGING = {"LD_PRELOAD": CRASHING_DRIVER, "KESTROVE_PAGE_SHOW_SECONDS": "3"}
CASES += [
    ("a driver that hangs the web process as it starts", {**HANGING, "KESTROVE_TEST_GL_CRASH": "hang"}, "message",
     "EGL driver (test stand-in): hangs as the process starts"),
    ("a hardware driver that hangs (software GL works)", {**HANGING, "KESTROVE_TEST_GL_CRASH": "hang-hardware"},
     "safe", None),
]


def window_programs(app_pid):
    return [pid for pid, row in processes().items() if row[0] == app_pid and row[2].startswith("kestrove-setup")]


def environment_of(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


class BrokenGraphics(unittest.TestCase):
    def run_case(self, broken, outcome, engine_line):
        if "LD_PRELOAD" in broken:
            self.assertTrue(os.path.exists(broken["LD_PRELOAD"]), "the test's crashing driver is not built")
        session = Session()
        self.addCleanup(session.close)
        errors = os.path.join(session.tmp, "stderr.txt")
        with open(errors, "w") as err:
            env = {"KESTROVE_COLLECTOR_BIN": DEMO_COLLECTOR,
                   "KESTROVE_DEMO_STATE": os.path.join(session.tmp, "demo-state"), **broken}
            session.start_app(env, stderr=err)
        session.wait_tray()
        page = Page(session.app.pid)

        def aborts():
            with open(errors, errors="replace") as f:
                return f.read().count(engine_line or "Aborting")

        if outcome == "message":
            label = page.wait_find("label", GRAPHICS_FAILED, prefix=True, timeout=60)
            shown = label.get_name()
            self.assertIn(f"The web engine said: “{engine_line}”", shown)
            self.assertIn("Try: ", shown)
            self.assertIn("Open project setup…", shown)
            screenshot("setup-window-graphics-failed")
            # Once as it is, once with safe rendering, and no more (the
            # engine's lines reach standard error through a pipe: a moment
            # after the page shows its message, under load).
            wait_for(lambda: aborts() >= 2, what="the engine's second abort on standard error")
            self.assertEqual(aborts(), 2)
        else:
            page.wait_find("heading", "Connect this computer", timeout=60)
        if outcome == "renders":
            # Nothing ended: no safe rendering, and the engine said nothing.
            self.assertEqual(aborts(), 0)
            self.assertEqual([], [p for p in window_programs(session.app.pid)
                                  if SAFE_MARK in environment_of(p)])
            self.assertIsNone(session.app.poll())
            return

        # The next window of this session starts with safe rendering: it
        # gives up at the first failure, or never fails at all.
        first = wait_for(lambda: window_programs(session.app.pid), what="the window program")
        close_window(page)
        session.wait_menu(lambda m: "A Open project setup…" in m)
        session.click("Open project setup…")
        second = wait_for(lambda: [p for p in window_programs(session.app.pid) if p not in first],
                          what="a new window program")
        self.assertIn(SAFE_MARK, environment_of(second[0]))
        if outcome == "message":
            page.wait_find("label", GRAPHICS_FAILED, prefix=True, timeout=60)
            wait_for(lambda: aborts() >= 3, what="the engine's third abort on standard error")
            self.assertEqual(aborts(), 3)
        else:
            page.wait_find("heading", "Connect this computer", timeout=60)
        self.assertIsNone(session.app.poll())

    def test_each_reproduction(self):
        for name, broken, outcome, engine_line in CASES:
            with self.subTest(name):
                try:
                    self.run_case(broken, outcome, engine_line)
                finally:
                    # One app per session: the next case's must not hand
                    # over to this one.
                    self.doCleanups()


def close_window(page):
    harness_close_window("Kestrove setup", lambda: not page.setup_windows(), "the setup window to go")


if __name__ == "__main__":
    run_tests()
