#!/usr/bin/python3
"""Holds the text read from standard input on the X clipboard, for a test to
paste with Ctrl+V; prints "ready" once it owns the clipboard and serves it
until it is killed."""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
clipboard.set_text(sys.stdin.read(), -1)
print("ready", flush=True)
Gtk.main()
