// Turning one menu into another by a short list of edits, so that a desktop
// can change the menu it shows in place instead of replacing it: items that
// stay keep their identity on the desktop side, and an unchanged menu needs
// no edit at all.
#pragma once

#include <cstddef>
#include <vector>

#include "desktop/menu_model.h"

namespace kestrove {

struct MenuEdit {
  enum class Kind {
    kChange,  // the entry at `index` becomes `entry` (relabelled, enabled or disabled, given another id)
    kInsert,  // `entry` is inserted before the entry at `index` (at the end when index == size)
    kRemove,  // the entry at `index` is removed
  };
  Kind kind = Kind::kChange;
  std::size_t index = 0;
  MenuEntry entry;  // unused for kRemove

  bool operator==(const MenuEdit&) const = default;
};

using MenuEdits = std::vector<MenuEdit>;

// The edits that, applied in order to `from`, give `to`. Entries equal at the
// start and at the end of both menus are kept untouched; in between, entries
// are paired by position, counted from their start or, when that needs
// fewer edits, from their end (the surplus is then removed or inserted at
// the start of that part rather than at its end), or, in a changed part of
// at most 65,536 old × new entries when that needs fewer still, entry by
// entry (an edit distance in which a line whose text keeps half of itself
// counts as one change). A pair of the same kind is changed in place, the
// rest are removed or inserted. Empty when the menus are equal. Linear in
// the size of the menus, but for the bounded alignment.
MenuEdits menu_edits(const MenuModel& from, const MenuModel& to);

// Applies `edits` to `menu` in order (what a desktop does with its own items).
void apply_menu_edits(MenuModel& menu, const MenuEdits& edits);

// `menu` with every text and id cut to what a menu line shows
// (display_text): a collector's flood (its standard error can run to many
// MB) is then not copied around and compared at full length. Ids of status
// lines only name them; the actions' ids are short. What a desktop keeps and
// compares before it edits its menu.
MenuModel bounded_menu(const MenuModel& menu);

}  // namespace kestrove
