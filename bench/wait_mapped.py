#!/usr/bin/python3
"""Waits until a top-level X window titled TITLE is mapped and prints the
CLOCK_MONOTONIC time (seconds) its MapNotify arrived. Prints "ready" first,
once it listens.

    wait_mapped.py TITLE [TIMEOUT]

A process of its own, like wait_heading.py, so that the benchmark's own
process does not poll the X server.
"""
import select
import sys
import time

from Xlib import X, display


def title_of(window):
    try:
        return window.get_wm_name()
    except Exception:
        return None


def main():
    title = sys.argv[1]
    deadline = time.monotonic() + (float(sys.argv[2]) if len(sys.argv) > 2 else 60)
    d = display.Display()
    root = d.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    d.sync()
    print("ready", flush=True)
    while time.monotonic() < deadline:
        while d.pending_events():
            event = d.next_event()
            if event.type == X.MapNotify and title_of(event.window) == title:
                print(time.monotonic(), flush=True)
                return 0
        select.select([d.fileno()], [], [], 0.5)
    return 1


if __name__ == "__main__":
    sys.exit(main())
