#include "desktop/menu_edits.h"

#include <algorithm>

namespace kestrove {

MenuEdits menu_edits(const MenuModel& from, const MenuModel& to) {
  const std::size_t shorter = std::min(from.size(), to.size());
  std::size_t prefix = 0;
  while (prefix < shorter && from[prefix] == to[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < shorter - prefix && from[from.size() - 1 - suffix] == to[to.size() - 1 - suffix]) ++suffix;

  const std::size_t old_end = from.size() - suffix;
  const std::size_t new_end = to.size() - suffix;
  const std::size_t old_count = old_end - prefix;
  const std::size_t new_count = new_end - prefix;
  const std::size_t paired = std::min(old_count, new_count);
  MenuEdits edits;
  // The pair of `from[f]` and `to[t]` at `at` in the menu being edited.
  auto pair = [&](std::size_t f, std::size_t t, std::size_t at) {
    if (from[f] == to[t]) return;
    if (from[f].kind == to[t].kind) {
      edits.push_back({MenuEdit::Kind::kChange, at, to[t]});
    } else {
      // A separator cannot become an item: replace it.
      edits.push_back({MenuEdit::Kind::kRemove, at, {}});
      edits.push_back({MenuEdit::Kind::kInsert, at, to[t]});
    }
  };
  // Paired from the front, the entries left over go at the end of the
  // changed part; paired from the back, at its start (a line that comes
  // first, such as a first "Last run", then leaves the lines after it
  // paired with themselves). The back wins only with fewer edits.
  auto cost = [&](std::size_t f, std::size_t t) {
    std::size_t sum = 0;
    for (std::size_t k = 0; k < paired; ++k) {
      sum += from[f + k] == to[t + k] ? 0 : from[f + k].kind == to[t + k].kind ? 1 : 2;
    }
    return sum;
  };
  if (old_count != new_count && cost(old_end - paired, new_end - paired) < cost(prefix, prefix)) {
    for (std::size_t k = prefix + old_count - paired; k > prefix; --k) edits.push_back({MenuEdit::Kind::kRemove, k - 1, {}});
    for (std::size_t k = prefix; k < new_end - paired; ++k) edits.push_back({MenuEdit::Kind::kInsert, k, to[k]});
    for (std::size_t k = 0; k < paired; ++k) pair(old_end - paired + k, new_end - paired + k, new_end - paired + k);
    return edits;
  }
  std::size_t i = prefix;  // position in `from` and, at the same time, in the menu being edited
  for (; i < old_end && i < new_end; ++i) pair(i, i, i);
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

}  // namespace kestrove
