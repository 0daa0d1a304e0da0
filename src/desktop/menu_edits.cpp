#include "desktop/menu_edits.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/display_text.h"

namespace kestrove {

namespace {

// Changed parts at most this large (old entries × new ones) are aligned
// entry by entry; larger ones only by position.
constexpr std::size_t kAlignLimit = 65536;

// Whether two texts are one line changed (a new mark, time or count): they
// share a beginning or an end at least half as long as the longer one.
bool similar(const std::string& a, const std::string& b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t front = 0;
  while (front < shorter && a[front] == b[front]) ++front;
  std::size_t back = 0;
  while (back < shorter && a[a.size() - 1 - back] == b[b.size() - 1 - back]) ++back;
  return 2 * std::max(front, back) >= std::max(a.size(), b.size());
}

// What pairing `a` with `b` costs, in edits: none for equal entries, one
// for a line changed in place, two for other texts (as good as a removal
// and an insertion) and for a separator paired with an item (replaced).
std::size_t pair_cost(const MenuEntry& a, const MenuEntry& b) {
  if (a == b) return 0;
  if (a.kind != b.kind) return 2;
  return a.enabled == b.enabled && similar(a.text, b.text) ? 1 : 2;
}

}  // namespace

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
  const std::size_t surplus = std::max(old_count, new_count) - paired;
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
  auto cost = [&](std::size_t f, std::size_t t) {
    std::size_t sum = surplus;
    for (std::size_t k = 0; k < paired; ++k) sum += pair_cost(from[f + k], to[t + k]);
    return sum;
  };
  // Paired from the front, the entries left over go at the end of the
  // changed part; paired from the back, at its start (a line that comes
  // first, such as a first "Last run", then leaves the lines after it
  // paired with themselves); aligned entry by entry, anywhere (a line that
  // comes above a changed one and another below it). Each wins only with
  // fewer edits than the ones before.
  const std::size_t front_cost = cost(prefix, prefix);
  const std::size_t back_cost = old_count == new_count ? front_cost : cost(old_end - paired, new_end - paired);
  std::size_t best = std::min(front_cost, back_cost);
  if (surplus > 0 && paired > 0 && (old_count + 1) * (new_count + 1) <= kAlignLimit) {
    // d[f][t]: the least cost of turning from's first f changed entries into to's first t.
    const std::size_t w = new_count + 1;
    std::vector<std::size_t> d((old_count + 1) * w);
    for (std::size_t f = 0; f <= old_count; ++f) {
      for (std::size_t t = 0; t <= new_count; ++t) {
        if (f == 0 || t == 0) {
          d[f * w + t] = f + t;
          continue;
        }
        d[f * w + t] = std::min({d[(f - 1) * w + t] + 1, d[f * w + t - 1] + 1,
                                 d[(f - 1) * w + t - 1] + pair_cost(from[prefix + f - 1], to[prefix + t - 1])});
      }
    }
    if (d.back() < best) {
      // Back from the end: which step each cell came by.
      enum class Step { kPair, kRemove, kInsert };
      std::vector<Step> steps;
      for (std::size_t f = old_count, t = new_count; f > 0 || t > 0;) {
        if (f > 0 && t > 0 &&
            d[f * w + t] == d[(f - 1) * w + t - 1] + pair_cost(from[prefix + f - 1], to[prefix + t - 1])) {
          steps.push_back(Step::kPair);
          --f;
          --t;
        } else if (f > 0 && d[f * w + t] == d[(f - 1) * w + t] + 1) {
          steps.push_back(Step::kRemove);
          --f;
        } else {
          steps.push_back(Step::kInsert);
          --t;
        }
      }
      std::size_t f = prefix;
      std::size_t t = prefix;  // also the place in the menu being edited
      for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        switch (*step) {
          case Step::kPair:
            pair(f++, t, t);
            ++t;
            break;
          case Step::kRemove:
            edits.push_back({MenuEdit::Kind::kRemove, t, {}});
            ++f;
            break;
          case Step::kInsert:
            edits.push_back({MenuEdit::Kind::kInsert, t, to[t]});
            ++t;
            break;
        }
      }
      return edits;
    }
  }
  if (back_cost < front_cost) {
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
