#!/usr/bin/python3
"""Closes the X window titled by the first argument the way a window
manager's close button does: a WM_DELETE_WINDOW message.

It waits for the X server to have taken the message before it ends: a
request still unread when its client disconnects is dropped by the server
(a busy Xvfb reads the connection only after it has closed), and the window
would never hear of the press."""
import sys

from Xlib import X, display, protocol


def find(window, title):
    try:
        if window.get_wm_name() == title:
            return window
        children = window.query_tree().children
    except Exception:
        return None
    for child in children:
        found = find(child, title)
        if found is not None:
            return found
    return None


def main():
    d = display.Display()
    window = find(d.screen().root, sys.argv[1])
    if window is None:
        sys.exit(f"no window titled {sys.argv[1]!r}")
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.sync()


if __name__ == "__main__":
    main()
