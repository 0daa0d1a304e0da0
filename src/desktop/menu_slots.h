// A menu as a status-bar backend keeps it: every entry in a slot that is
// shown or hidden. Entries that leave the menu are hidden instead of
// removed, and entries that come take a hidden slot at their place where
// there is one. For hosts both are property changes of items they already
// have, which keep a menu the user has open open; inserting or removing an
// item is a new layout, which some hosts answer by closing the open menu.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "desktop/menu_model.h"

namespace kestrove {

struct MenuSlot {
  MenuEntry entry;  // what the slot shows, or last showed when hidden
  bool visible = true;
  bool operator==(const MenuSlot&) const = default;
};

using MenuSlots = std::vector<MenuSlot>;

struct SlotEdit {
  enum class Kind {
    kChange,  // the slot at `index` now holds `entry` (visibility unchanged)
    kShow,    // the slot at `index` is shown
    kHide,    // the slot at `index` is hidden
    kInsert,  // a new visible slot holding `entry` goes before the slot at `index`
    kRemove,  // the slot at `index` goes
  };
  Kind kind = Kind::kChange;
  std::size_t index = 0;
  MenuEntry entry;  // for kChange and kInsert
  bool operator==(const SlotEdit&) const = default;
};

using SlotEdits = std::vector<SlotEdit>;

// The entries of the visible slots, in order.
MenuModel visible_entries(const MenuSlots& slots);

// The edits that, applied in order to `slots`, make its visible entries
// `to`. Built on menu_edits: changes stay changes, a removed entry is
// hidden, and an inserted one reuses a hidden slot of its kind between its
// visible neighbours (one that held the same entry first) before a new slot
// is inserted. A hidden separator between two visible entries that are not
// separators is removed (some hosts show a separator by its neighbours,
// hidden or not). When more than `hidden_limit` slots would stay hidden, the
// hidden ones are removed at the end. Empty when the visible entries are
// already `to` and no hidden separator is to be removed.
SlotEdits slot_edits(const MenuSlots& slots, const MenuModel& to, std::size_t hidden_limit);

// Applies `edits` to `slots` in order.
void apply_slot_edits(MenuSlots& slots, const SlotEdits& edits);

// --- A menu the user has open ---------------------------------------------
//
// Hosts differ in what they redraw in a menu that is open. Some keep the
// size it opened with, so a line shown later pushes the last actions behind
// a scroll arrow, or a longer line is cut at the menu's edge; some close an
// open menu on a new layout. What such a host cannot draw waits until the
// menu closes and is shown then.

// What a host redraws in its open menu.
struct OpenMenuRedraw {
  bool labels = false;  // a line's text or enabled state changed in place
  bool lines = false;   // a line shown or hidden (the menu grows or shrinks in height)
  bool widens = false;  // the menu grows wider for a line wider than it; else such a line waits
  bool layout = false;  // lines inserted or removed, or a new tree
  bool operator==(const OpenMenuRedraw&) const = default;
};

// The kind of session the desktop runs: some hosts redraw an open menu
// differently on X11 and on Wayland.
enum class DesktopSession { kX11, kWayland };

// The session that XDG_SESSION_TYPE (`session_type`) and WAYLAND_DISPLAY
// (`wayland_display`) name, either null when unset: Wayland when a Wayland
// display is named (the app itself may still talk X11 to Xwayland) or the
// session type says so, X11 otherwise.
DesktopSession desktop_session(const char* session_type, const char* wayland_display);

// What the host whose program is called `program` (its process name, as
// /proc/<pid>/comm gives it: 15 bytes at most, longer names cut) redraws in
// an open menu in a `session`. A host not in the table, or not known, gets
// labels that are no wider than the menu, and nothing else: a relabel that
// keeps the menu's width keeps its size in every host tried but waybar,
// while a line that comes or goes changes the size of a menu that some
// hosts keep.
OpenMenuRedraw open_menu_redraw(std::string_view program, DesktopSession session);

// Whether the process name `program` is `pattern`, where "*" stands for a
// number, or the first 15 bytes of such a name (Linux cuts longer names).
bool host_program_matches(std::string_view pattern, std::string_view program);

// About how wide `text` is drawn in a proportional sans-serif font, in
// thousandths of its size (DejaVu Sans' advances for ASCII; other
// characters are counted wide).
std::size_t text_width(std::string_view text);

// How wide a host makes a menu of the visible slots: its widest line.
std::size_t menu_width(const MenuSlots& slots);

// `edits` (slot_edits of `slots`) split for a menu open in a host that
// redraws what `redraw` says and that opened `width` wide (menu_width):
// `now` holds what that host draws, as edits of `slots`; `later` says that
// something else was left out, which waits until the menu closes.
struct OpenMenuEdits {
  SlotEdits now;
  bool later = false;
  bool operator==(const OpenMenuEdits&) const = default;
};
OpenMenuEdits open_menu_edits(const MenuSlots& slots, const SlotEdits& edits, const OpenMenuRedraw& redraw,
                              std::size_t width);

}  // namespace kestrove
