#!/usr/bin/python3
"""Waits until the setup window of process PID shows a heading named NAME
over AT-SPI and prints the CLOCK_MONOTONIC time (seconds) it was found.

    wait_heading.py PID NAME [TIMEOUT]

A process of its own: an AT-SPI client that stays connected makes the
accessibility bridge of every GTK program send it events, which would
weigh on the measurements taken after it (menu rebuilds, idle CPU).
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from atspi_page import Page  # noqa: E402


def main():
    pid, name = int(sys.argv[1]), sys.argv[2]
    deadline = time.monotonic() + (float(sys.argv[3]) if len(sys.argv) > 3 else 60)
    page = Page(pid)
    while time.monotonic() < deadline:
        if page.find("heading", name) is not None:
            print(time.monotonic(), flush=True)
            return 0
        time.sleep(0.02)  # a walk of the tree takes a few ms
    return 1


if __name__ == "__main__":
    sys.exit(main())
