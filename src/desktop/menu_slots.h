// A menu as a status-bar backend keeps it: every entry in a slot that is
// shown or hidden. Entries that leave the menu are hidden instead of
// removed, and entries that come take a hidden slot at their place where
// there is one. For hosts both are property changes of items they already
// have, which keep a menu the user has open open; inserting or removing an
// item is a new layout, which some hosts answer by closing the open menu.
#pragma once

#include <cstddef>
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

}  // namespace kestrove
