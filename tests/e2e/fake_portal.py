#!/usr/bin/python3
"""The desktop portal's appearance setting, for end-to-end tests, on the
test's own session bus: owns org.freedesktop.portal.Desktop and answers
org.freedesktop.portal.Settings ReadOne and Read for
org.freedesktop.appearance color-scheme with the number given as argument.
com.plovenik.kestrove.TestPortal.Set(u) on the same object changes it and
emits SettingChanged, as a desktop does when the user switches.

  fake_portal.py VALUE [--read-only | --silent]

--read-only: an older portal without ReadOne; --silent: one that never
answers. Prints "ready" once the name is owned.
"""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="com.plovenik.kestrove.TestPortal">
    <method name="Set"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""
PATH = "/org/freedesktop/portal/desktop"
KEY = ("org.freedesktop.appearance", "color-scheme")

value = [int(sys.argv[1])]
mode = sys.argv[2] if len(sys.argv) > 2 else ""
held = []  # calls a silent portal never answers


def on_call(conn, sender, path, iface, method, params, invocation):
    if mode == "--silent" and method in ("ReadOne", "Read"):
        held.append(invocation)
        return
    if method == "ReadOne" and mode != "--read-only":
        if tuple(params.unpack()) != KEY:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
            return
        invocation.return_value(GLib.Variant("(v)", (GLib.Variant("u", value[0]),)))
    elif method == "Read":
        if tuple(params.unpack()) != KEY:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
            return
        # The older call wraps the value in one variant more.
        invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", GLib.Variant("u", value[0])),)))
    elif method == "Set":
        (value[0],) = params.unpack()
        invocation.return_value(None)
        conn.emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                         GLib.Variant("(ssv)", (*KEY, GLib.Variant("u", value[0]))))
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", f"No such method {method}")


def on_property(conn, sender, path, iface, name):
    return GLib.Variant("u", 1 if mode == "--read-only" else 2)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    for interface in node.interfaces:
        bus.register_object(PATH, interface, on_call, on_property, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", 0,
                                   lambda *a: print("ready", flush=True), lambda *a: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
