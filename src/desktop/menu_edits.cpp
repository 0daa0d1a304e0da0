#include "desktop/menu_edits.h"

#include <algorithm>

#include "base/display_text.h"

namespace kestrove {

MenuEdits menu_edits(const MenuModel& from, const MenuModel& to) {
  const std::size_t shorter = std::min(from.size(), to.size());
  std::size_t prefix = 0;
  while (prefix < shorter && from[prefix] == to[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < shorter - prefix && from[from.size() - 1 - suffix] == to[to.size() - 1 - suffix]) ++suffix;

  const std::size_t old_end = from.size() - suffix;
  const std::size_t new_end = to.size() - suffix;
  MenuEdits edits;
  std::size_t i = prefix;  // position in `from` and, at the same time, in the menu being edited
  for (; i < old_end && i < new_end; ++i) {
    if (from[i] == to[i]) continue;
    if (from[i].kind == to[i].kind) {
      edits.push_back({MenuEdit::Kind::kChange, i, to[i]});
    } else {
      // A separator cannot become an item: replace it.
      edits.push_back({MenuEdit::Kind::kRemove, i, {}});
      edits.push_back({MenuEdit::Kind::kInsert, i, to[i]});
    }
  }
  // Old entries left over: removed from the last one back, so each index
  // still names the entry it meant.
  for (std::size_t k = old_end; k > i; --k) edits.push_back({MenuEdit::Kind::kRemove, k - 1, {}});
  for (std::size_t k = i; k < new_end; ++k) edits.push_back({MenuEdit::Kind::kInsert, k, to[k]});
  return edits;
}

void apply_menu_edits(MenuModel& menu, const MenuEdits& edits) {
  for (const MenuEdit& edit : edits) {
    const auto at = menu.begin() + static_cast<std::ptrdiff_t>(edit.index);
    switch (edit.kind) {
      case MenuEdit::Kind::kChange:
        *at = edit.entry;
        break;
      case MenuEdit::Kind::kInsert:
        menu.insert(at, edit.entry);
        break;
      case MenuEdit::Kind::kRemove:
        menu.erase(at);
        break;
    }
  }
}

MenuModel bounded_menu(const MenuModel& menu) {
  MenuModel out;
  out.reserve(menu.size());
  for (const MenuEntry& entry : menu) {
    if (entry.text.size() <= kDisplayTextLimit && entry.id.size() <= kDisplayTextLimit) {
      out.push_back(entry);
    } else {
      out.push_back({entry.kind, display_text(entry.id), display_text(entry.text), entry.enabled});
    }
  }
  return out;
}

}  // namespace kestrove
