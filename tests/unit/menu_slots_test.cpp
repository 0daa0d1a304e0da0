#include "desktop/menu_slots.h"

#include "menu_notation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrove {
namespace {

// Slots written compactly (entries as in menu_notation.h), a leading "h "
// marking a hidden slot. An edit: "~2 L text" change slot 2, "show 2",
// "hide 2", "+2 L text" insert before slot 2, "x2" remove slot 2.
using testing::describe;
using testing::entry;

MenuSlots slots(const std::vector<std::string>& lines) {
  MenuSlots out;
  for (const auto& line : lines) {
    const bool hidden = line.rfind("h ", 0) == 0;
    out.push_back({entry(hidden ? line.substr(2) : line), !hidden});
  }
  return out;
}

MenuModel menu(const std::vector<std::string>& lines) { return visible_entries(slots(lines)); }

std::vector<std::string> describe(const SlotEdits& edits) {
  std::vector<std::string> out;
  for (const SlotEdit& edit : edits) {
    const std::string at = std::to_string(edit.index);
    switch (edit.kind) {
      case SlotEdit::Kind::kChange: out.push_back("~" + at + " " + describe(edit.entry)); break;
      case SlotEdit::Kind::kShow: out.push_back("show " + at); break;
      case SlotEdit::Kind::kHide: out.push_back("hide " + at); break;
      case SlotEdit::Kind::kInsert: out.push_back("+" + at + " " + describe(edit.entry)); break;
      case SlotEdit::Kind::kRemove: out.push_back("x" + at); break;
    }
  }
  return out;
}

struct Case {
  const char* name;
  std::vector<std::string> from;  // slots
  std::vector<std::string> to;    // the menu wanted
  std::vector<std::string> edits;
  std::vector<std::string> after;  // the slots then
};

TEST(MenuSlots, LinesThatComeAndGoAreShownAndHidden) {
  const std::vector<Case> cases = {
      {"equal", {"L ● studio", "-", "A quit Quit"}, {"L ● studio", "-", "A quit Quit"}, {},
       {"L ● studio", "-", "A quit Quit"}},
      {"a relabel stays a change", {"L … a", "-", "A quit Quit"}, {"L ✓ a", "-", "A quit Quit"},
       {"~0 L ✓ a"}, {"L ✓ a", "-", "A quit Quit"}},
      {"a line that goes is hidden", {"L ● studio", "L Last run  1", "-", "A quit Quit"},
       {"L ● studio", "-", "A quit Quit"}, {"hide 1"}, {"L ● studio", "h L Last run  1", "-", "A quit Quit"}},
      {"the same line back is shown", {"L ● studio", "h L Last run  1", "-", "A quit Quit"},
       {"L ● studio", "L Last run  1", "-", "A quit Quit"}, {"show 1"},
       {"L ● studio", "L Last run  1", "-", "A quit Quit"}},
      {"another line takes a hidden one at its place", {"L ● studio", "h L Last run  1", "-", "A quit Quit"},
       {"L ● studio", "L Last run  2", "-", "A quit Quit"}, {"~1 L Last run  2", "show 1"},
       {"L ● studio", "L Last run  2", "-", "A quit Quit"}},
      {"a line with no hidden one at its place is inserted", {"L ● studio", "-", "h L x", "A quit Quit"},
       {"L ● studio", "L Last run  1", "-", "A quit Quit"}, {"+1 L Last run  1"},
       {"L ● studio", "L Last run  1", "-", "h L x", "A quit Quit"}},
      {"a separator takes only a hidden separator", {"L a", "h L b", "A quit Quit"},
       {"L a", "-", "A quit Quit"}, {"+2 -"}, {"L a", "h L b", "-", "A quit Quit"}},
      {"the very entry is preferred among hidden ones", {"L a", "h L x", "h L y", "A quit Quit"},
       {"L a", "L y", "A quit Quit"}, {"show 2"}, {"L a", "h L x", "L y", "A quit Quit"}},
      {"a hidden one at the front", {"h L x", "L a"}, {"L x", "L a"}, {"show 0"}, {"L x", "L a"}},
      {"a line replaced by a separator", {"L a", "L b", "A quit Quit"}, {"L a", "-", "A quit Quit"},
       {"hide 1", "+2 -"}, {"L a", "h L b", "-", "A quit Quit"}},
      {"everything goes", {"L a", "-", "A quit Quit"}, {}, {"hide 2", "hide 1", "hide 0"},
       {"h L a", "h -", "h A quit Quit"}},
      // A host may show a hidden separator that has lines on both sides.
      {"a separator that goes from between two lines is removed", {"L a", "-", "L b", "A quit Quit"},
       {"L a", "L b", "A quit Quit"}, {"hide 1", "x1"}, {"L a", "L b", "A quit Quit"}},
      {"a line shown beside a hidden separator removes it",
       {"L ● studio", "h -", "h L x", "-", "A quit Quit"}, {"L ● studio", "L Last run  1", "-", "A quit Quit"},
       {"~2 L Last run  1", "show 2", "x1"}, {"L ● studio", "L Last run  1", "-", "A quit Quit"}},
      {"a hidden separator beside a shown one stays", {"L a", "h -", "-", "A quit Quit"},
       {"L a", "-", "A quit Quit"}, {}, {"L a", "h -", "-", "A quit Quit"}},
      {"a hidden separator at the end stays", {"L a", "-", "A quit Quit"}, {"L a"}, {"hide 2", "hide 1"},
       {"L a", "h -", "h A quit Quit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuSlots current = slots(c.from);
    const SlotEdits edits = slot_edits(current, menu(c.to), 32);
    EXPECT_EQ(describe(edits), c.edits);
    apply_slot_edits(current, edits);
    EXPECT_EQ(current, slots(c.after));
    EXPECT_EQ(visible_entries(current), menu(c.to));
  }
}

TEST(MenuSlots, HiddenSlotsBeyondTheLimitAreRemoved) {
  MenuSlots current = slots({"h L x", "L a", "h L y", "L b"});
  const SlotEdits edits = slot_edits(current, menu({"L a"}), 2);
  EXPECT_EQ(describe(edits), (std::vector<std::string>{"hide 3", "x3", "x2", "x0"}));
  apply_slot_edits(current, edits);
  EXPECT_EQ(current, slots({"L a"}));
}

// Lines that come and go many times leave at most one hidden slot each.
TEST(MenuSlots, RepeatedComingAndGoingReusesTheSameSlots) {
  MenuSlots current;
  apply_slot_edits(current, slot_edits(current, menu({"L head", "-", "A quit Quit"}), 32));
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    MenuModel with = menu({"L head", "L Last run  " + std::to_string(round), "L … svc", "-", "A quit Quit"});
    for (const MenuModel& next : {with, menu({"L head", "-", "A quit Quit"})}) {
      const SlotEdits edits = slot_edits(current, next, 32);
      if (round > 0) {
        for (const SlotEdit& edit : edits) {
          EXPECT_NE(edit.kind, SlotEdit::Kind::kInsert);
          EXPECT_NE(edit.kind, SlotEdit::Kind::kRemove);
        }
      }
      apply_slot_edits(current, edits);
      EXPECT_EQ(visible_entries(current), next);
    }
  }
  EXPECT_EQ(current.size(), 5u);
}

// --- a menu the user has open -------------------------------------------------

TEST(OpenMenu, WhatEachHostRedraws) {
  struct Host {
    const char* program;
    OpenMenuRedraw redraw;
  };
  const OpenMenuRedraw all{.labels = true, .lines = true, .widens = true, .layout = true};
  const OpenMenuRedraw labels{.labels = true};
  const std::vector<Host> hosts = {
      {"plasmashell", all},
      {"gnome-shell", all},
      {"lxqt-panel", {.labels = true, .lines = true}},
      {"xfce4-panel", labels},
      {"panel-1-systray", labels},   // XFCE's tray plugin in its own process
      {"panel-12-systra", labels},   // the same, cut at 15 bytes
      {"waybar", {}},
      {"waybar2", labels},
      {"gnome-shel", labels},  // a name cut short of 15 bytes is another name
      {"", labels},            // not known
  };
  for (const Host& host : hosts) {
    SCOPED_TRACE(host.program);
    EXPECT_EQ(open_menu_redraw(host.program, DesktopSession::kWayland), host.redraw);
    // Only Plasma differs on X11: there a menu that grows wider runs off
    // the screen's edge, and one that grows taller covers the panel.
    const OpenMenuRedraw on_x11 = std::string_view(host.program) == "plasmashell" ? labels : host.redraw;
    EXPECT_EQ(open_menu_redraw(host.program, DesktopSession::kX11), on_x11);
  }
}

TEST(OpenMenu, TheSessionIsWaylandWhenAWaylandDisplayIsNamed) {
  struct Case {
    const char* session_type;
    const char* wayland_display;
    DesktopSession session;
  };
  const std::vector<Case> cases = {
      {nullptr, nullptr, DesktopSession::kX11},
      {"x11", nullptr, DesktopSession::kX11},
      {"x11", "", DesktopSession::kX11},
      {"wayland", nullptr, DesktopSession::kWayland},
      {nullptr, "wayland-0", DesktopSession::kWayland},
      {"x11", "wayland-1", DesktopSession::kWayland},  // the app on Xwayland in a Wayland session
      {"tty", nullptr, DesktopSession::kX11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.session_type ? c.session_type : "(unset)") + " " +
                 (c.wayland_display ? c.wayland_display : "(unset)"));
    EXPECT_EQ(desktop_session(c.session_type, c.wayland_display), c.session);
  }
}

TEST(OpenMenu, TextWidthsFollowTheFont) {
  // Digits are all as wide: a new time keeps its line's width.
  EXPECT_EQ(text_width("Last run  2026-12-15T09:12:44Z"), text_width("Last run  2026-12-15T10:00:03Z"));
  EXPECT_GT(text_width("Last run  2026-12-15T09:12:44Z"), text_width("Open project setup…"));
  EXPECT_GT(text_width("WWW"), text_width("iii"));
  // A character of several bytes counts once, as one wide character.
  EXPECT_EQ(text_width("…"), text_width("\xe2\x9c\x93"));
  EXPECT_EQ(text_width("a…"), text_width("a") + text_width("…"));
  // The directional isolates around a name, and other invisible marks, take no room.
  EXPECT_EQ(text_width("✓ \u2068Atlas\u2069 · \u2068billing\u2069"), text_width("✓ Atlas · billing"));
  EXPECT_EQ(text_width("\u200b\u200f\u202a\u202e\u2060\u2066\ufeffa"), text_width("a"));
  EXPECT_EQ(text_width("\u2070"), text_width("…"));  // the next character is drawn
  EXPECT_EQ(menu_width(slots({"L ab", "h L abcdef", "-", "A quit abc"})), text_width("abc"));
}

// The status menu of a collector with these service lines (and, when set,
// a last run and an action line).
std::vector<std::string> status_slots(const std::vector<std::string>& services, const std::string& last_run = "",
                                      const std::string& action = "") {
  std::vector<std::string> out = {"L ● studio"};
  if (!last_run.empty()) out.push_back("L Last run  " + last_run);
  out.push_back("-");
  for (const auto& s : services) out.push_back(s);
  if (!action.empty()) {
    out.push_back("-");
    out.push_back("L " + action);
  }
  for (const char* tail : {"-", "A setup Open project setup…", "A poll Poll now", "A refresh Refresh status", "-",
                           "A quit Quit"}) {
    out.push_back(tail);
  }
  return out;
}

struct OpenCase {
  const char* name;
  const char* host;
  std::vector<std::string> from;  // slots when the menu opened
  std::vector<std::string> to;    // the menu wanted
  std::vector<std::string> now;   // the edits the open menu takes
  bool later;
};

TEST(OpenMenu, EachHostGetsWhatItDrawsAndTheRestWaits) {
  const auto hidden_last_run = [] {
    std::vector<std::string> s = status_slots({"L … Atlas · usage"});
    s.insert(s.begin() + 1, "h L Last run  1");
    return s;
  }();
  const std::vector<OpenCase> cases = {
      {"a relabel no wider than the menu, in XFCE", "xfce4-panel", status_slots({"L … Atlas · usage"}),
       status_slots({"L ✓ Atlas · usage"}), {"~2 L ✓ Atlas · usage"}, false},
      {"a line shown, in XFCE: it waits", "xfce4-panel", hidden_last_run,
       status_slots({"L … Atlas · usage"}, "1"), {}, true},
      {"a line hidden, in XFCE: it waits", "xfce4-panel", status_slots({"L … Atlas · usage", "L … Borealis · b"}),
       status_slots({"L … Atlas · usage"}), {}, true},
      // The relabel does not wait for the new line (the open menu used to
      // stop updating altogether); its place in the open menu is the one
      // before the line that waits was inserted.
      {"a new line waits, a relabel after it does not", "xfce4-panel", status_slots({"L … Atlas · usage"}),
       status_slots({"L ✓ Atlas · usage"}, "2026-12-15T09:12:44Z"), {"~2 L ✓ Atlas · usage"}, true},
      {"a relabel wider than the menu waits", "xfce4-panel", status_slots({"L … Atlas · usage"}),
       status_slots({"L … Atlas · usage and a much longer name"}), {}, true},
      {"a line shown in LXQt, as narrow as the menu", "lxqt-panel", hidden_last_run,
       status_slots({"L … Atlas · usage"}, "1"), {"show 1"}, false},
      {"a line shown in LXQt, wider than the menu: it waits", "lxqt-panel", status_slots({"L … Atlas · usage"}),
       status_slots({"L … Atlas · usage", "L … Borealis · a-connector-with-a-long-name"}), {}, true},
      {"a line hidden in LXQt", "lxqt-panel", status_slots({"L … Atlas · usage", "L … Borealis · b"}),
       status_slots({"L … Atlas · usage"}), {"hide 3"}, false},
      {"a service unmapped in LXQt: its mark now, the wide action line at close", "lxqt-panel",
       status_slots({"L ✓ Atlas · usage"}),
       status_slots({"L … Atlas · usage"}, "", "Connect 1 service in project setup"), {"~2 L … Atlas · usage"},
       true},
      {"a service unmapped in XFCE: its mark now, every line that comes at close", "xfce4-panel",
       [] {
         std::vector<std::string> s = status_slots({"L ✓ Atlas · usage"});
         s.insert(s.begin() + 3, "h L ✓ Borealis · billing");
         return s;
       }(),
       status_slots({"L … Atlas · usage", "L ✓ Borealis · billing"}, "2026-12-15T09:12:44Z",
                    "Connect 1 service in project setup"),
       {"~2 L … Atlas · usage"}, true},
      {"waybar: even a relabel waits", "waybar", status_slots({"L … Atlas · usage"}),
       status_slots({"L ✓ Atlas · usage"}), {}, true},
      {"KDE: a new line at once", "plasmashell", status_slots({"L … Atlas · usage"}),
       status_slots({"L ✓ Atlas · usage"}, "2026-12-15T09:12:44Z"),
       {"+1 L Last run  2026-12-15T09:12:44Z", "~3 L ✓ Atlas · usage"}, false},
      {"an unknown host: a relabel in place, a line that comes waits", "", hidden_last_run,
       status_slots({"L ✓ Atlas · usage"}, "1"), {"~3 L ✓ Atlas · usage"}, true},
      {"an id alone changes in any host", "waybar", {"L a", "A quit Quit"}, {"L a", "A end Quit"},
       {"~1 A end Quit"}, false},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MenuSlots from = slots(c.from);
    const SlotEdits all = slot_edits(from, menu(c.to), 32);
    const OpenMenuEdits plan = open_menu_edits(from, all, open_menu_redraw(c.host, DesktopSession::kWayland), menu_width(from));
    EXPECT_EQ(describe(plan.now), c.now);
    EXPECT_EQ(plan.later, c.later);
    // What waits is shown when the menu closes.
    MenuSlots open = from;
    apply_slot_edits(open, plan.now);
    EXPECT_EQ(plan.later, !slot_edits(open, menu(c.to), 32).empty());
  }
}

// Plasma on X11 keeps its open menu's size: a new line waits, and so does
// a wider one; on Wayland it takes both at once.
TEST(OpenMenu, PlasmaOnX11KeepsTheOpenMenusSize) {
  const MenuSlots from = slots(status_slots({"L … Atlas · usage"}));
  const std::vector<std::string> relabel = status_slots({"L ✓ Atlas · usage"});
  const std::vector<std::string> narrow = status_slots({"L … Atlas · usage", "L … Atlas · b"});
  const std::vector<std::string> wide = status_slots({"L … Atlas · usage", "L … Borealis · a-connector-with-a-long-name"});
  for (const DesktopSession session : {DesktopSession::kX11, DesktopSession::kWayland}) {
    const OpenMenuRedraw redraw = open_menu_redraw("plasmashell", session);
    SCOPED_TRACE(session == DesktopSession::kX11 ? "X11" : "Wayland");
    EXPECT_FALSE(open_menu_edits(from, slot_edits(from, menu(relabel), 32), redraw, menu_width(from)).later);
    for (const auto& to : {narrow, wide}) {
      const OpenMenuEdits plan = open_menu_edits(from, slot_edits(from, menu(to), 32), redraw, menu_width(from));
      EXPECT_EQ(plan.later, session == DesktopSession::kX11);
      EXPECT_EQ(plan.now.empty(), session == DesktopSession::kX11);
    }
  }
}

// Across a run of refreshes with the menu open, each host's open menu
// keeps what it cannot redraw: its number of lines where it does not show
// or hide lines, its width where it does not widen, its layout where a new
// one would close it. Once it closes, the last menu is shown whole.
TEST(OpenMenu, AnOpenMenuNeverTakesWhatItsHostCannotDraw) {
  const std::vector<std::vector<std::string>> refreshes = {
      status_slots({"L … Atlas · usage", "L … Atlas · billing"}),
      status_slots({"L ✓ Atlas · usage", "L … Atlas · billing"}, "2026-12-15T09:12:44Z"),
      status_slots({"L ✓ Atlas · usage", "L ✓ Atlas · billing", "L … Borealis · usage"}, "2026-12-15T09:13:44Z"),
      status_slots({"L ✓ Atlas · usage"}, "2026-12-15T09:14:44Z", "Connect 1 service in project setup"),
      status_slots({"L … Atlas · usage"}),
      {"L ○ Not connected", "-", "A setup Open project setup…", "A poll Poll now", "A refresh Refresh status", "-",
       "A quit Quit"},
      status_slots({"L ✓ Atlas · usage", "L ✓ Atlas · billing"}, "2026-12-15T09:15:44Z"),
  };
  for (const char* host : {"plasmashell", "gnome-shell", "lxqt-panel", "xfce4-panel", "waybar", "other"}) {
    SCOPED_TRACE(host);
    const OpenMenuRedraw redraw = open_menu_redraw(host, DesktopSession::kWayland);
    for (std::size_t first = 0; first < refreshes.size(); ++first) {
      SCOPED_TRACE(first);
      MenuSlots shown = slots(refreshes[first]);
      const std::size_t width = menu_width(shown);
      const std::size_t lines = visible_entries(shown).size();
      for (std::size_t k = 1; k < refreshes.size(); ++k) {
        const MenuModel next = menu(refreshes[(first + k) % refreshes.size()]);
        const OpenMenuEdits plan = open_menu_edits(shown, slot_edits(shown, next, 32), redraw, width);
        for (const SlotEdit& edit : plan.now) {
          if (!redraw.layout) {
            EXPECT_NE(edit.kind, SlotEdit::Kind::kInsert);
            EXPECT_NE(edit.kind, SlotEdit::Kind::kRemove);
          }
        }
        apply_slot_edits(shown, plan.now);
        if (!redraw.lines) {
          EXPECT_EQ(visible_entries(shown).size(), lines);
        }
        if (!redraw.widens) {
          EXPECT_LE(menu_width(shown), width);
        }
        if (!plan.later) {
          EXPECT_EQ(visible_entries(shown), next);
        }
      }
      // Closed: the last menu, whole.
      const MenuModel last = menu(refreshes[(first + refreshes.size() - 1) % refreshes.size()]);
      apply_slot_edits(shown, slot_edits(shown, last, 32));
      EXPECT_EQ(visible_entries(shown), last);
    }
  }
}

}  // namespace
}  // namespace kestrove
