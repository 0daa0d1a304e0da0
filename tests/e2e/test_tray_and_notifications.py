#!/usr/bin/python3
"""What the desktop shows besides the menu: the tray item's status, attention
icon and title follow the collector's state; the ready-services notification
carries the app's icon, is escaped for servers that read markup, and where the
server offers actions a click on it opens the setup window."""
import json
import os
import stat
import subprocess
import unittest
from urllib.parse import unquote, urlparse

from atspi_page import Page
from harness import GLib, Session, processes, run_tests, wait_for

ATTENTION_ICON = "kestrove-tray-attention-symbolic"


def service(product, vendor, connected=False):
    element = {"product": {"name": product}, "vendorName": vendor, "connector": vendor.lower()}
    if connected:
        element.update({"satisfiedBy": "KEY", "mappingComplete": True})
    return element


def status(*services):
    return {"ok": True, "server": {"collector": "desk-box", "ok": True, "services": list(services)}}


class DesktopSignals(unittest.TestCase):
    capabilities = ("body",)

    def setUp(self):
        self.session = Session(notification_capabilities=self.capabilities)
        s = self.session
        self.status_file = os.path.join(s.tmp, "status.json")
        self.calls = os.path.join(s.tmp, "calls")
        self.collector = os.path.join(s.tmp, "collector")
        # Answers `status --json` from a file the test rewrites; fails while
        # the file is missing.
        with open(self.collector, "w") as f:
            f.write(f"""#!/bin/sh
echo "$*" >> '{self.calls}'
case "$1" in
  status) if [ -f '{self.status_file}' ]; then cat '{self.status_file}'; else echo "no status here" >&2; exit 3; fi ;;
esac
""")
        os.chmod(self.collector, 0o755)
        self.pair()

    def tearDown(self):
        self.session.close()

    def pair(self):
        """A paired computer, so no setup window opens at start."""
        config = os.path.join(os.environ["HOME"], ".config/kestrove/config.json")
        os.makedirs(os.path.dirname(config), exist_ok=True)
        with open(config, "w") as f:
            f.write('{"serverUrl": "https://dash.example.com"}\n')
        os.chmod(config, stat.S_IRUSR | stat.S_IWUSR)
        subprocess.run(["secret-tool", "store", "--label=token", "service", "KESTROVE_COLLECTOR_TOKEN",
                        "account", "kestrove-collector"], input="kct-desk", text=True, check=True)

    def set_status(self, value):
        with open(self.status_file, "w") as f:
            json.dump(value, f)

    def status_calls(self):
        try:
            with open(self.calls) as f:
                return sum(1 for line in f if line.startswith("status"))
        except FileNotFoundError:
            return 0

    def start(self):
        s = self.session
        s.start_app({"KESTROVE_COLLECTOR_BIN": self.collector})
        s.wait_tray()
        return s

    def refresh_to(self, header):
        """Chooses "Refresh status" and waits for the menu it brings."""
        s = self.session
        calls = self.status_calls()
        s.click("Refresh status")
        wait_for(lambda: self.status_calls() > calls, what="the status call")
        return s.wait_menu(lambda m: m and m[0] == header and "A Refresh status" in m, what=header)

    def property_as_host(self, program, name):
        """The tray item's property `name` as the host `program` reads it:
        asked by a process of that name, which holds its bus connection
        until the app knows its program (a caller's first look gets the
        drawing for an unknown host)."""
        folder = os.path.join(self.session.tmp, "host-" + program)
        os.makedirs(folder, exist_ok=True)
        link = os.path.join(folder, program)
        if not os.path.exists(link):
            os.symlink("/usr/bin/python3", link)
        script = (
            "import sys, time\n"
            "from gi.repository import Gio, GLib\n"
            "bus = Gio.bus_get_sync(Gio.BusType.SESSION)\n"
            "sender, path, name = sys.argv[1:]\n"
            "end = time.monotonic() + 10\n"
            "while True:\n"
            "    value = bus.call_sync(sender, path, 'org.freedesktop.DBus.Properties', 'Get',\n"
            "        GLib.Variant('(ss)', ('org.kde.StatusNotifierItem', name)), GLib.VariantType('(v)'),\n"
            "        0, 5000, None).unpack()[0]\n"
            "    if value or time.monotonic() > end: break\n"
            "    time.sleep(0.1)\n"
            "print(value)\n")
        sender, path = self.session.tray
        return subprocess.run([link, "-c", script, sender, path, name], check=True, capture_output=True,
                              text=True).stdout.strip()

    def tray_state(self):
        s = self.session
        return s.tray_property("Status"), s.tray_property("Title")


class TrayState(DesktopSignals):
    def test_icon_asks_for_attention_while_unreachable_or_services_wait(self):
        s = self.start()
        s.wait_menu(lambda m: m and m[0] == "L Collector not reachable", what="the failure menu")
        wait_for(lambda: self.tray_state() == ("NeedsAttention", "Kestrove — Collector not reachable"),
                 what="the attention state")
        # A host the app does not know (this test) gets no icon name, only
        # the contrasting drawing as pixels; one that recolours symbolic
        # icons gets the app's own attention icon, found where the item says.
        self.assertEqual((s.tray_property("IconName"), s.tray_property("AttentionIconName")), ("", ""))
        self.assertTrue(s.tray_property("AttentionIconPixmap"))
        self.assertEqual(self.property_as_host("gnome-shell", "AttentionIconName"), ATTENTION_ICON)
        self.assertTrue(os.path.isfile(os.path.join(s.tray_property("IconThemePath"), ATTENTION_ICON + ".svg")))
        # Hosts that read the folder as an icon theme find the drawing made
        # for their size (16 px in GNOME's extension, 22 px in most panels).
        for sized, grid in [("16x16", 16), ("16x16@2", 16), ("22x22", 22), ("22x22@2", 22)]:
            with open(os.path.join(s.tray_property("IconThemePath"), "hicolor", sized, "apps",
                                   ATTENTION_ICON + ".svg")) as f:
                self.assertIn(f'viewBox="0 0 {grid} {grid}"', f.read(), sized)

        cases = [
            ("all connected", status(service("Atlas", "Stratus", connected=True)), "Active"),
            ("one to connect", status(service("Atlas", "Stratus", connected=True), service("Atlas", "Cumulo")),
             "NeedsAttention"),
            ("all connected again", status(service("Atlas", "Stratus", connected=True)), "Active"),
        ]
        for name, value, expected in cases:
            with self.subTest(name):
                self.set_status(value)
                menu = self.refresh_to("L ● desk-box")
                wait_for(lambda: self.tray_state() == (expected, "Kestrove — ● \u2068desk-box\u2069"),
                         what=f"the tray state {expected}")
                # The menu is the status menu, nothing added.
                self.assertEqual(menu[-6:], ["-", "A Open project setup…", "A Poll now", "A Refresh status",
                                             "-", "A Quit"])


class TrayProperties(DesktopSignals):
    def test_every_property_hosts_read_answers(self):
        # What real hosts ask for: the item's interface, and the accessible
        # descriptions GNOME's tray extension reads again at each NewIcon and
        # NewAttentionIcon (empty: the host names the icon by its title).
        s = self.start()
        names = ["Category", "Id", "Title", "Status", "WindowId", "IconThemePath", "IconName", "IconPixmap",
                 "OverlayIconName", "OverlayIconPixmap", "AttentionIconName", "AttentionIconPixmap",
                 "AttentionMovieName", "ToolTip", "ItemIsMenu", "Menu", "IconAccessibleDesc",
                 "AttentionAccessibleDesc"]
        for name in names:
            with self.subTest(name):
                s.tray_property(name)  # no error
        self.assertEqual((s.tray_property("IconAccessibleDesc"), s.tray_property("AttentionAccessibleDesc")),
                         ("", ""))


class NotificationCase(DesktopSignals):
    PRODUCT = 'R&D <a href="https://evil.example">Labs</a>'

    def notification_records(self):
        return self.session.records("notification")

    def check_icon(self, icon):
        # The icon theme's name when installed; from a build folder, the
        # picture compiled into the app, by file address.
        if icon == "com.plovenik.kestrove":
            return
        self.assertTrue(icon.startswith("file://"), icon)
        path = unquote(urlparse(icon).path)
        with open(path, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def post_one(self):
        self.set_status(status(service(self.PRODUCT, "Stratus")))
        s = self.start()
        s.wait_menu(lambda m: m and m[0] == "L ● desk-box", what="the status menu")
        records = wait_for(self.notification_records, what="the notification")
        self.assertEqual(len(records), 1)
        record = records[0]
        self.assertEqual((record["app"], record["summary"], record["desktop_entry"]),
                         ("Kestrove", "Kestrove", "com.plovenik.kestrove"))
        self.check_icon(record["icon"])
        return record


class PlainServer(NotificationCase):
    def test_text_goes_as_it_is_and_without_an_action(self):
        record = self.post_one()
        self.assertEqual(record["body"], "\u2068" + self.PRODUCT + "\u2069 needs 1 service connected")
        self.assertEqual(record["actions"], [])


class MarkupAndActionServer(NotificationCase):
    capabilities = ("body", "body-markup", "actions")

    def test_body_is_escaped_and_a_click_opens_the_setup_window(self):
        record = self.post_one()
        self.assertEqual(record["body"],
                         "\u2068R&amp;D &lt;a href=&quot;https://evil.example&quot;&gt;Labs&lt;/a&gt;\u2069"
                         " needs 1 service connected")
        self.assertEqual(record["actions"], ["default", "Open project setup"])
        self.assertEqual(len(self.session.records("capabilities")), 1)

        page = Page(self.session.app.pid)
        self.assertEqual(page.setup_windows(), [])
        self.session.click_notification(record["id"])
        self.assertEqual(len(wait_for(page.setup_windows, what="the setup window")), 1)
        # The window came up with the click's activation token.
        [program] = [pid for pid, row in processes().items()
                     if row[0] == self.session.app.pid and row[2].startswith("kestrove-setup")]
        with open(f"/proc/{program}/environ", "rb") as f:
            self.assertIn(f"DESKTOP_STARTUP_ID=kestrove-test-click-{record['id']}".encode(), f.read().split(b"\0"))

        # The same set again: still the one notification, capabilities asked once.
        self.refresh_to("L ● desk-box")
        self.assertEqual(len(self.notification_records()), 1)
        self.assertEqual(len(self.session.records("capabilities")), 1)


def isolated(text):
    """`text` with each name in braces inside directional isolates, as
    notifications show names: "{Skiff} in {Borealis}"."""
    return text.replace("{", "\u2068").replace("}", "\u2069")


class OneNotificationInPlace(NotificationCase):
    """The ready-services notification is one at a time: news replaces it
    (replaces_id the server's id for it), and it is withdrawn once what it
    says no longer holds."""
    capabilities = ("body", "actions")

    def events(self):
        s = self.session
        with open(s.log_path) as f:
            records = [json.loads(line) for line in f if line.strip()]
        return [(r["kind"], r["id"], r.get("replaces"), r.get("body")) for r in records
                if r["kind"] in ("notification", "closed")]

    def step(self, value, expected):
        """Refreshes to `value` and waits for the events to read `expected`."""
        self.set_status(value)
        self.refresh_to("L ● desk-box")
        wait_for(lambda: len(self.events()) >= len(expected), what=f"event {len(expected)}")
        self.assertEqual(self.events(), expected)

    def test_news_replaces_it_and_it_goes_when_it_no_longer_holds(self):
        atlas = [service("Atlas", "Stratus"), service("Atlas", "Cumulo")]
        self.set_status(status(*atlas))
        s = self.start()
        s.wait_menu(lambda m: m and m[0] == "L ● desk-box", what="the status menu")
        # At start: all that waits, in the usual sentence.
        expected = [("notification", 2, 0, isolated("{Atlas} needs 2 services connected"))]
        wait_for(self.events, what="the first notification")
        self.assertEqual(self.events(), expected)
        # News: what became ready, in the same notification.
        expected.append(("notification", 2, 2, isolated("{Skiff} in {Borealis} is ready to connect")))
        self.step(status(*atlas, service("Borealis", "Skiff")), expected)
        # Skiff connected: the notification named it, so it goes.
        expected.append(("closed", 2, None, None))
        self.step(status(*atlas, service("Borealis", "Skiff", connected=True)), expected)
        # Nothing shown, nothing to replace: a new one.
        expected.append(("notification", 3, 0, isolated("{Corvid} in {Dorado} is ready to connect")))
        self.step(status(*atlas, service("Dorado", "Corvid")), expected)
        # All connected: withdrawn.
        expected.append(("closed", 3, None, None))
        self.step(status(service("Atlas", "Stratus", connected=True)), expected)
        self.assertEqual(self.session.tray_property("Status"), "Active")

    def test_one_the_user_closed_is_not_replaced_but_posted_anew(self):
        self.set_status(status(service("Atlas", "Stratus")))
        s = self.start()
        [first] = wait_for(self.notification_records, what="the first notification")
        s.bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                        "org.freedesktop.Notifications", "CloseNotification",
                        GLib.Variant("(u)", (first["id"],)), None, 0, 5000, None)
        expected = [("notification", first["id"], 0, isolated("{Atlas} needs 1 service connected")),
                    ("closed", first["id"], None, None),
                    ("notification", first["id"] + 1, 0, isolated("{Skiff} in {Borealis} is ready to connect"))]
        self.step(status(service("Atlas", "Stratus"), service("Borealis", "Skiff")), expected)

    def test_steps_asked_while_the_server_has_not_answered_wait_for_its_id(self):
        s = self.session
        cases = [
            # News twice while the first is unanswered: only the latest goes,
            # in its place.
            ("news", [status(service("Atlas", "Stratus"), service("Borealis", "Skiff")),
                      status(service("Atlas", "Stratus"), service("Borealis", "Skiff"), service("Dorado", "Corvid"))],
             [("notification", 2, 2, isolated("{Corvid} in {Dorado} is ready to connect"))]),
            # News, then all connected: the news never goes, the first is withdrawn.
            ("withdrawn", [status(service("Atlas", "Stratus"), service("Borealis", "Skiff")),
                           status(service("Atlas", "Stratus", connected=True))],
             [("closed", 2, None, None)]),
        ]
        for name, steps, after in cases:
            with self.subTest(name):
                self.set_status(status(service("Atlas", "Stratus")))
                self.call_test_server("Hold")
                self.start()
                first = ("notification", 2, 0, isolated("{Atlas} needs 1 service connected"))
                wait_for(self.events, what="the first notification")
                for value in steps:
                    self.set_status(value)
                    self.refresh_to("L ● desk-box")
                self.assertEqual(self.events(), [first])  # the rest waits for its id
                self.call_test_server("Release")
                wait_for(lambda: len(self.events()) > 1, what="what waited")
                self.assertEqual(self.events(), [first] + after)
                # The next case in a fresh session.
                self.tearDown()
                self.setUp()

    def call_test_server(self, method):
        self.session.bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                   "com.plovenik.kestrove.TestNotifications", method, None, None, 0, 5000, None)


if __name__ == "__main__":
    run_tests()
