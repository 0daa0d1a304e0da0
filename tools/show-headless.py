#!/usr/bin/python3
"""Starts the app in the current (headless) session, prints its tray menu as
read over D-Bus, saves a screenshot, and quits it."""
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Session, screenshot  # noqa: E402


def main():
    session = Session()
    try:
        session.start_app()
        sender, path = session.wait_tray()
        print(f"Tray item {path} registered by {sender}.")
        menu = session.wait_menu(lambda m: m and not m[0].endswith("…"), what="the status menu")
        print("Tray menu:")
        for line in menu:
            print("   ", "────────" if line == "-" else line[2:] + ("" if line.startswith("A") else "   (status line)"))
        time.sleep(2)  # let the setup page draw
        out = os.environ.get("KESTROVE_DEMO_OUT", "demo-screenshot.png")
        shutil.copy(screenshot("demo"), out)
        print(f"Screenshot: {out}")
        session.click("Quit")
        print(f"Kestrove quit with status {session.app.wait(10)}.")
    finally:
        session.close()


if __name__ == "__main__":
    main()
