#!/usr/bin/python3
"""Desktop services for end-to-end tests, on the test's own session bus:

- org.kde.StatusNotifierWatcher: records tray items that register;
- org.freedesktop.Notifications: records every Notify call and replaces a
  notification still shown when its id comes as replaces_id, as servers
  do; CloseNotification and a click take one away. It advertises
  the capabilities listed in KESTROVE_FAKE_NOTIFICATION_CAPABILITIES
  (comma-separated; "body" when unset). A test clicks a notification with
  com.plovenik.kestrove.TestNotifications.Click(id, action key) on the same
  object, which emits ActivationToken (a made-up one), ActionInvoked and
  then NotificationClosed; ClickWithToken(id, action key, token) hands on
  the given token instead (one a real compositor issued). Between Hold()
  and Release() Notify calls are recorded but answered only at Release, as
  a slow server answers.

Each call is appended as one JSON line to the log file given as argument.
Prints "ready" on stdout once its names are owned. With
KESTROVE_FAKE_WATCHER=0 there is no watcher (a desktop without tray
icons, or a real status-bar host that brings its own).

A watcher whose name is owned before it is ready (a session service that
loads the watcher only when asked): with KESTROVE_FAKE_WATCHER_READY_AFTER
(seconds) or KESTROVE_FAKE_WATCHER_READY_AFTER_TRIES (0.3 s after that many
registrations it turned away), it answers "no such object" until then, as
such a service does, and logs each one ("tray_not_ready"); once ready it
logs "watcher_ready" and, after a number of tries, says so with the signal
KESTROVE_FAKE_WATCHER_ANNOUNCES names: StatusNotifierHostRegistered (the
default: a panel that starts and asks for the watcher) or
StatusNotifierItemRegistered (another app's item got in).
KESTROVE_FAKE_WATCHER_REFUSES=1 makes it refuse every item ("tray_refused").
Records carry "at", the time on the monotonic clock.
"""
import json
import os
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""

NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
  <interface name="com.plovenik.kestrove.TestNotifications">
    <method name="Click"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ClickWithToken">
      <arg type="u" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
    </method>
    <method name="Hold"/>
    <method name="Release"/>
  </interface>
</node>"""

CAPABILITIES = os.environ.get("KESTROVE_FAKE_NOTIFICATION_CAPABILITIES", "body").split(",")
WATCHER = os.environ.get("KESTROVE_FAKE_WATCHER", "1") != "0"
READY_AFTER = float(os.environ.get("KESTROVE_FAKE_WATCHER_READY_AFTER", "0"))
READY_AFTER_TRIES = int(os.environ.get("KESTROVE_FAKE_WATCHER_READY_AFTER_TRIES", "0"))
REFUSES = os.environ.get("KESTROVE_FAKE_WATCHER_REFUSES", "0") == "1"
ANNOUNCES = os.environ.get("KESTROVE_FAKE_WATCHER_ANNOUNCES", "StatusNotifierHostRegistered")

log_path = sys.argv[1]
items = []
next_id = [1]
watcher_state = {"ready": READY_AFTER <= 0 and READY_AFTER_TRIES <= 0, "turned_away": 0}
shown = set()  # ids of the notifications on screen
held = None  # Notify calls not answered yet, between Hold and Release


def log(record):
    record["at"] = time.monotonic()
    with open(log_path, "a") as f:
        f.write(json.dumps(record) + "\n")


def watcher_ready(conn, announce):
    watcher_state["ready"] = True
    log({"kind": "watcher_ready"})
    if announce:
        another_item = ANNOUNCES.startswith("StatusNotifierItem")
        args = GLib.Variant("(s)", (":1.999/StatusNotifierItem",)) if another_item else None
        conn.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", ANNOUNCES, args)
    return GLib.SOURCE_REMOVE


def on_watcher_call(conn, sender, path, iface, method, params, invocation):
    if not watcher_state["ready"]:
        log({"kind": "tray_not_ready", "sender": sender})
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownObject",
                                     f"No such object path '{path}'")
        watcher_state["turned_away"] += 1
        if watcher_state["turned_away"] == READY_AFTER_TRIES:
            GLib.timeout_add(300, watcher_ready, conn, True)
        return
    if method == "RegisterStatusNotifierItem" and REFUSES:
        log({"kind": "tray_refused", "sender": sender})
        invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "This watcher takes no items")
        return
    if method == "RegisterStatusNotifierItem":
        item = params.unpack()[0]
        items.append(sender + item if item.startswith("/") else item)
        log({"kind": "tray", "sender": sender, "item": item})
        conn.emit_signal(None, path, iface, "StatusNotifierItemRegistered", GLib.Variant("(s)", (item,)))
    invocation.return_value(None)


def on_watcher_property(conn, sender, path, iface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def on_notifications_call(conn, sender, path, iface, method, params, invocation):
    global held
    if method == "Notify":
        app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
        # As servers do: a notification still shown is replaced under its
        # id; any other replaces_id gives a new one.
        if replaces in shown:
            notification = replaces
        else:
            next_id[0] += 1
            notification = next_id[0]
        shown.add(notification)
        log({"kind": "notification", "id": notification, "replaces": replaces, "app": app, "icon": icon,
             "summary": summary, "body": body, "actions": actions, "desktop_entry": hints.get("desktop-entry")})
        answer = GLib.Variant("(u)", (notification,))
        if held is not None:
            held.append((invocation, answer))
        else:
            invocation.return_value(answer)
    elif method == "Hold":
        held = held if held is not None else []
        invocation.return_value(None)
    elif method == "Release":
        waiting, held = held or [], None
        invocation.return_value(None)
        for call, answer in waiting:
            call.return_value(answer)
    elif method == "GetCapabilities":
        log({"kind": "capabilities"})
        invocation.return_value(GLib.Variant("(as)", (CAPABILITIES,)))
    elif method in ("Click", "ClickWithToken"):
        notification, key, *given = params.unpack()
        invocation.return_value(None)
        # As servers do: the token for the window the click opens, first.
        token = given[0] if given else f"kestrove-test-click-{notification}"
        conn.emit_signal(None, path, "org.freedesktop.Notifications", "ActivationToken",
                         GLib.Variant("(us)", (notification, token)))
        conn.emit_signal(None, path, "org.freedesktop.Notifications", "ActionInvoked",
                         GLib.Variant("(us)", (notification, key)))
        shown.discard(notification)
        conn.emit_signal(None, path, "org.freedesktop.Notifications", "NotificationClosed",
                         GLib.Variant("(uu)", (notification, 2)))
    elif method == "CloseNotification":
        (notification,) = params.unpack()
        log({"kind": "closed", "id": notification})
        invocation.return_value(None)
        shown.discard(notification)
        conn.emit_signal(None, path, "org.freedesktop.Notifications", "NotificationClosed",
                         GLib.Variant("(uu)", (notification, 3)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("fake", "kestrove-tests", "1", "1.2")))
    else:
        invocation.return_value(None)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    watcher = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
    notifications = Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML).interfaces
    bus.register_object("/StatusNotifierWatcher", watcher, on_watcher_call, on_watcher_property, None)
    for interface in notifications:
        bus.register_object("/org/freedesktop/Notifications", interface, on_notifications_call, None, None)
    owned = []

    def acquired(_conn, name):
        owned.append(name)
        if len(owned) == (2 if WATCHER else 1):
            print("ready", flush=True)

    if WATCHER and READY_AFTER > 0:
        GLib.timeout_add(int(READY_AFTER * 1000), watcher_ready, bus, False)
    if WATCHER:
        Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", 0, acquired, None)
    Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications", 0, acquired, None)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
