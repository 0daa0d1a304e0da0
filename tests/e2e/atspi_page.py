"""Reading and driving the setup page through the accessibility bus, as
assistive technology would: WebKitGTK exposes the page's headings, entries
(named by their labels), buttons and text."""
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from harness import wait_for  # noqa: E402


def _walk(node, depth=0, limit=60):
    if node is None or depth > limit:
        return
    yield node
    try:
        count = node.get_child_count()
    except Exception:  # the node went away while walking
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        yield from _walk(child, depth + 1, limit)


def role_of(name):
    """The role called `name` as at-spi2-core 2.46 names it ("push button",
    "password text"): compared by value, since later versions name some
    roles differently ("button")."""
    return getattr(Atspi.Role, name.upper().replace(" ", "_"))


def has_role(node, *names):
    return node.get_role() in [role_of(name) for name in names]


def text_of(node):
    """The whole text of `node` ("" when it has none). Called through the
    interface (at-spi2-core 2.56 raises on the object that
    get_text_iface() answers), and only on a node that has it (the app's
    accessibility bridge complains of a text call on any other)."""
    try:
        if "Text" not in node.get_interfaces():
            return ""
        return Atspi.Text.get_text(node, 0, -1) or ""
    except Exception:
        return ""


def character_count(node):
    return Atspi.Text.get_character_count(node)


def parent_pid(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
        return int(stat[stat.rindex(")") + 2:].split()[1])
    except (OSError, ValueError, IndexError):
        return None


class Page:
    """The setup window of the app with process id `pid`: the window of the
    app's window program (a child of the app), or of the app itself (a
    build whose window runs in-process, for benchmarks that compare)."""

    def __init__(self, pid):
        self.pid = pid

    def apps(self):
        """The accessible applications of the app's window programs (one
        that just ended may still be listed for a moment)."""
        desktop = Atspi.get_desktop(0)
        out = []
        for i in range(desktop.get_child_count()):
            child = desktop.get_child_at_index(i)
            try:
                pid = child.get_process_id() if child is not None else None
                if pid is not None and (pid == self.pid or parent_pid(pid) == self.pid):
                    out.append(child)
            except Exception:
                continue
        return out

    def windows(self):
        out = []
        for app in self.apps():
            try:
                out += [app.get_child_at_index(i) for i in range(app.get_child_count())]
            except Exception:
                continue
        return out

    def setup_windows(self):
        return [w for w in self.windows() if w is not None and w.get_name() == "Kestrove setup"]

    def nodes(self):
        for window in self.setup_windows():
            yield from _walk(window)

    def find(self, role, name, prefix=False):
        """The first node of `role` (a role name or a tuple of them) named
        `name` (or, with prefix, whose name starts with it)."""
        roles = (role,) if isinstance(role, str) else role
        for node in self.nodes():
            try:
                if not has_role(node, *roles):
                    continue
                node_name = node.get_name()
                if node_name == name or (prefix and node_name.startswith(name)):
                    return node
            except Exception:
                continue
        return None

    def wait_find(self, role, name, timeout=30, prefix=False):
        return wait_for(lambda: self.find(role, name, prefix), timeout, interval=0.2, what=f"{role} {name!r}")

    def text(self):
        """Every name and text on the page, joined by line feeds."""
        parts = []
        for node in self.nodes():
            try:
                name = node.get_name()
            except Exception:
                continue
            body = text_of(node)
            for piece in (name, body):
                if piece and piece not in parts[-3:]:
                    parts.append(piece)
        return "\n".join(parts)

    def wait_text(self, fragment, timeout=30):
        return wait_for(lambda: fragment in self.text(), timeout, interval=0.25, what=f"text {fragment!r}")

    def press(self, name, role="push button"):
        node = self.wait_find(role, name)
        action = node.get_action_iface()
        for i in range(action.get_n_actions()):
            if action.get_action_name(i) in ("press", "click", "activate", "jump"):
                action.do_action(i)
                return
        action.do_action(0)

    def type_into(self, label, text):
        """Types into the entry whose accessible name starts with `label`
        (WebKit names entries by their label, then their placeholder)."""
        entry = self.wait_find(("entry", "password text"), label, prefix=True)
        entry.get_component_iface().grab_focus()
        # Keys go where the focus is once it has moved: on a busy machine
        # that can take longer than a moment.
        wait_for(lambda: entry.get_state_set().contains(Atspi.StateType.FOCUSED),
                 timeout=20, interval=0.05, what=f"the focus in {label!r}")
        time.sleep(0.2)
        before = character_count(entry)
        Atspi.generate_keyboard_event(0, text, Atspi.KeySynthType.STRING)
        # Synthesized keys arrive asynchronously: wait until all are in.
        # Password fields expose no text; give them time by length instead.
        if has_role(entry, "password text"):
            time.sleep(1.0 + 0.05 * len(text))
            return
        wait_for(lambda: character_count(entry) >= before + len(text),
                 timeout=20, what=f"typing into {label!r}")
