#include "desktop/menu_slots.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "desktop/menu_edits.h"

namespace kestrove {
namespace {

// Finds the slot of the `n`th visible entry of a menu being edited. It
// moves from where it last stood, and the edits of slot_edits come in runs
// of neighbouring places, so a whole diff costs about one pass over the
// menu instead of one pass per edit.
class VisibleCursor {
 public:
  explicit VisibleCursor(const MenuSlots& slots) : slots_(slots) {}

  // The slot of the `n`th visible entry, or slots.size() past the last one.
  std::size_t slot_of(std::size_t n) {
    while (slot_ > 0 && visible_before_ > n) {
      --slot_;
      if (slots_[slot_].visible) --visible_before_;
    }
    while (slot_ < slots_.size() && !(slots_[slot_].visible && visible_before_ == n)) {
      if (slots_[slot_].visible) ++visible_before_;
      ++slot_;
    }
    return slot_;
  }

  // Keeps the count right across an edit of the slots.
  void before_edit(const SlotEdit& edit) {
    if (edit.index >= slot_) return;
    switch (edit.kind) {
      case SlotEdit::Kind::kChange:
        break;
      case SlotEdit::Kind::kShow:
        if (!slots_[edit.index].visible) ++visible_before_;
        break;
      case SlotEdit::Kind::kHide:
        if (slots_[edit.index].visible) --visible_before_;
        break;
      case SlotEdit::Kind::kInsert:
        ++slot_;
        ++visible_before_;
        break;
      case SlotEdit::Kind::kRemove:
        --slot_;
        if (slots_[edit.index].visible) --visible_before_;
        break;
    }
  }

 private:
  const MenuSlots& slots_;
  std::size_t slot_ = 0;
  std::size_t visible_before_ = 0;  // visible slots in [0, slot_)
};

// A hidden slot of the entry's kind in [begin, end), preferring one that
// held the very same entry; or nothing (end).
std::size_t hidden_slot_for(const MenuSlots& slots, std::size_t begin, std::size_t end, const MenuEntry& entry) {
  std::size_t same_kind = end;
  for (std::size_t s = begin; s < end; ++s) {
    if (slots[s].visible || slots[s].entry.kind != entry.kind) continue;
    if (slots[s].entry == entry) return s;
    if (same_kind == end) same_kind = s;
  }
  return same_kind;
}

// Whether the nearest visible slots before and after `s` both hold entries
// other than separators.
bool between_visible_items(const MenuSlots& slots, std::size_t s) {
  auto is_item = [](const MenuSlot& slot) { return slot.entry.kind != MenuEntry::Kind::kSeparator; };
  std::size_t before = s;
  while (before > 0 && !slots[before - 1].visible) --before;
  std::size_t after = s + 1;
  while (after < slots.size() && !slots[after].visible) ++after;
  return before > 0 && is_item(slots[before - 1]) && after < slots.size() && is_item(slots[after]);
}

void apply_edit(MenuSlots& slots, const SlotEdit& edit) {
  const auto at = slots.begin() + static_cast<std::ptrdiff_t>(edit.index);
  switch (edit.kind) {
    case SlotEdit::Kind::kChange:
      at->entry = edit.entry;
      break;
    case SlotEdit::Kind::kShow:
      at->visible = true;
      break;
    case SlotEdit::Kind::kHide:
      at->visible = false;
      break;
    case SlotEdit::Kind::kInsert:
      slots.insert(at, {edit.entry, true});
      break;
    case SlotEdit::Kind::kRemove:
      slots.erase(at);
      break;
  }
}

}  // namespace

MenuModel visible_entries(const MenuSlots& slots) {
  MenuModel out;
  for (const MenuSlot& slot : slots) {
    if (slot.visible) out.push_back(slot.entry);
  }
  return out;
}

SlotEdits slot_edits(const MenuSlots& slots, const MenuModel& to, std::size_t hidden_limit) {
  SlotEdits out;
  MenuSlots work = slots;
  VisibleCursor cursor(work);
  auto emit = [&](SlotEdit edit) {
    cursor.before_edit(edit);
    apply_edit(work, edit);
    out.push_back(std::move(edit));
  };
  for (const MenuEdit& edit : menu_edits(visible_entries(slots), to)) {
    switch (edit.kind) {
      case MenuEdit::Kind::kChange:
        emit({SlotEdit::Kind::kChange, cursor.slot_of(edit.index), edit.entry});
        break;
      case MenuEdit::Kind::kRemove:
        emit({SlotEdit::Kind::kHide, cursor.slot_of(edit.index), {}});
        break;
      case MenuEdit::Kind::kInsert: {
        // Between the visible entry before and the one at the place.
        const std::size_t begin = edit.index == 0 ? 0 : cursor.slot_of(edit.index - 1) + 1;
        const std::size_t slot = cursor.slot_of(edit.index);
        const std::size_t reuse = hidden_slot_for(work, begin, slot, edit.entry);
        if (reuse == slot) {
          emit({SlotEdit::Kind::kInsert, slot, edit.entry});
          break;
        }
        if (!(work[reuse].entry == edit.entry)) emit({SlotEdit::Kind::kChange, reuse, edit.entry});
        emit({SlotEdit::Kind::kShow, reuse, {}});
        break;
      }
    }
  }
  // GNOME Shell shows a separator by its neighbours, whatever its visible
  // property says: a hidden one between two visible lines goes. Removals
  // from the back leave the places before them as they were, so `work`
  // needs no update for them.
  std::vector<bool> removed(work.size(), false);
  for (std::size_t s = work.size(); s > 0; --s) {
    const MenuSlot& slot = work[s - 1];
    if (!slot.visible && slot.entry.kind == MenuEntry::Kind::kSeparator && between_visible_items(work, s - 1)) {
      out.push_back({SlotEdit::Kind::kRemove, s - 1, {}});
      removed[s - 1] = true;
    }
  }
  std::size_t hidden = 0;
  for (std::size_t s = 0; s < work.size(); ++s) hidden += work[s].visible || removed[s] ? 0 : 1;
  if (hidden > hidden_limit) {
    // Indices from the back stay right whatever went after them.
    SlotEdits removals;
    for (std::size_t s = work.size(); s > 0; --s) {
      if (!work[s - 1].visible) removals.push_back({SlotEdit::Kind::kRemove, s - 1, {}});
    }
    // The separators removed above are among them: drop those first ones.
    std::erase_if(out, [](const SlotEdit& edit) { return edit.kind == SlotEdit::Kind::kRemove; });
    out.insert(out.end(), removals.begin(), removals.end());
  }
  return out;
}

void apply_slot_edits(MenuSlots& slots, const SlotEdits& edits) {
  for (const SlotEdit& edit : edits) apply_edit(slots, edit);
}


namespace {

// What each host that was tried redraws in an open menu, by its program.
struct HostRedraw {
  std::string_view program;
  OpenMenuRedraw redraw;
  // The session the entry holds for, or any when unset.
  std::optional<DesktopSession> session = std::nullopt;
};
constexpr HostRedraw kHosts[] = {
    // KDE Plasma and GNOME Shell's tray extension rebuild the open menu on
    // a new layout and size it to what it holds.
    {"plasmashell", {.labels = true, .lines = true, .widens = true, .layout = true}, DesktopSession::kWayland},
    {"gnome-shell", {.labels = true, .lines = true, .widens = true, .layout = true}},
    // Plasma on X11 keeps an open menu where it opened: one that grows
    // wider runs off the screen's edge (its border and the lines' ends
    // cut), one that grows taller covers the panel below it. A line's new
    // text no wider than the menu is redrawn in place.
    {"plasmashell", {.labels = true, .lines = false, .widens = false, .layout = false}, DesktopSession::kX11},
    // lxqt-panel shows and hides lines at once, but keeps the menu's width
    // (a longer line is cut), and closes an open menu on a new layout.
    {"lxqt-panel", {.labels = true, .lines = true, .widens = false, .layout = false}},
    // xfce4-panel keeps the open menu's size: a line shown pushes the last
    // actions behind a scroll arrow, a longer one is cut. Its tray runs in
    // a process of its own named after the plugin's number.
    {"panel-*-systray", {.labels = true, .lines = false, .widens = false, .layout = false}},
    {"xfce4-panel", {.labels = true, .lines = false, .widens = false, .layout = false}},
    // waybar (GTK on Wayland) leaves a blank band and a scroll arrow even
    // for a relabel. It asks AboutToShowGroup at every opening, draws the
    // menu it has without waiting for the answer, and says nothing when the
    // menu closes.
    {"waybar", {.labels = false, .lines = false, .widens = false, .layout = false}},
};

// DejaVu Sans' advances of ' ' to '~', in thousandths of an em.
constexpr unsigned short kAsciiWidths[] = {
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337,  // ' ' to '/'
    636, 636, 636, 636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531,  // '0' to '?'
    1000, 684, 686, 698, 770, 632, 575, 775, 752, 295, 295, 656, 557, 863, 748, 787,  // '@' to 'O'
    603, 787, 695, 635, 611, 732, 684, 989, 685, 611, 685, 390, 337, 390, 838, 500,  // 'P' to '_'
    500, 613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579, 278, 974, 634, 612,  // '`' to 'o'
    635, 635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838,       // 'p' to '~'
};
// Any other character: as wide as the widest letters (CJK and symbols
// such as "…" are about one em).
constexpr std::size_t kOtherWidth = 1000;

}  // namespace

// The longest process name Linux keeps; longer ones are cut.
constexpr std::size_t kProgramNameLimit = 15;

bool host_program_matches(std::string_view pattern, std::string_view program) {
  std::size_t p = 0;
  std::size_t q = 0;
  while (p < pattern.size() && q < program.size()) {
    if (pattern[p] == '*') {
      const std::size_t digits = q;
      while (q < program.size() && program[q] >= '0' && program[q] <= '9') ++q;
      if (q == digits) return false;
      ++p;
    } else if (pattern[p++] != program[q++]) {
      return false;
    }
  }
  return q == program.size() && (p == pattern.size() || program.size() == kProgramNameLimit);
}

DesktopSession desktop_session(const char* session_type, const char* wayland_display) {
  if (wayland_display != nullptr && wayland_display[0] != '\0') return DesktopSession::kWayland;
  if (session_type != nullptr && std::string_view(session_type) == "wayland") return DesktopSession::kWayland;
  return DesktopSession::kX11;
}

OpenMenuRedraw open_menu_redraw(std::string_view program, DesktopSession session) {
  for (const HostRedraw& host : kHosts) {
    if (host.session && *host.session != session) continue;
    if (host_program_matches(host.program, program)) return host.redraw;
  }
  // Unknown: a relabel that stays within the menu's width keeps its size in
  // every host tried but waybar; lines that come or go change the size.
  return {.labels = true, .lines = false, .widens = false, .layout = false};
}

namespace {

// Whether the character at `i` is one of the invisible formatting marks
// (zero-width spaces and joiners, directional marks, embeddings and
// isolates such as those around every name, word joiner, byte order mark):
// U+200B..U+200F, U+202A..U+202E, U+2060..U+2069, U+FEFF.
bool zero_width_at(std::string_view text, std::size_t i) {
  if (i + 2 >= text.size()) return false;
  const auto a = static_cast<unsigned char>(text[i]);
  const auto b = static_cast<unsigned char>(text[i + 1]);
  const auto c = static_cast<unsigned char>(text[i + 2]);
  if (a == 0xE2 && b == 0x80) return (c >= 0x8B && c <= 0x8F) || (c >= 0xAA && c <= 0xAE);
  if (a == 0xE2 && b == 0x81) return c >= 0xA0 && c <= 0xA9;
  return a == 0xEF && b == 0xBB && c == 0xBF;
}

}  // namespace

std::size_t text_width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (zero_width_at(text, i)) {
      i += 2;
    } else if (byte >= ' ' && byte <= '~') {
      width += kAsciiWidths[byte - ' '];
    } else if ((byte & 0xC0) != 0x80) {
      // The first byte of any other character (continuation bytes add nothing).
      width += kOtherWidth;
    }
  }
  return width;
}

std::size_t menu_width(const MenuSlots& slots) {
  std::size_t widest = 0;
  for (const MenuSlot& slot : slots) {
    if (slot.visible && slot.entry.kind == MenuEntry::Kind::kItem) widest = std::max(widest, text_width(slot.entry.text));
  }
  return widest;
}

OpenMenuEdits open_menu_edits(const MenuSlots& slots, const SlotEdits& edits, const OpenMenuRedraw& redraw,
                              std::size_t width) {
  if (redraw.labels && redraw.lines && redraw.widens && redraw.layout) return {edits, false};
  OpenMenuEdits out;
  // `open` is the open menu as it goes, with only the edits it takes;
  // `place[i]` is where the slot `i` of the fully edited menu stands in it
  // (npos: a slot inserted only in the full one).
  constexpr std::size_t npos = static_cast<std::size_t>(-1);
  MenuSlots open = slots;
  std::vector<std::size_t> place(slots.size());
  for (std::size_t i = 0; i < place.size(); ++i) place[i] = i;
  auto fits = [&](const MenuEntry& entry) {
    return redraw.widens || entry.kind == MenuEntry::Kind::kSeparator || text_width(entry.text) <= width;
  };
  auto take = [&](SlotEdit edit) {
    apply_edit(open, edit);
    out.now.push_back(std::move(edit));
  };
  for (const SlotEdit& edit : edits) {
    const std::size_t at = edit.index < place.size() ? place[edit.index] : npos;
    switch (edit.kind) {
      case SlotEdit::Kind::kChange: {
        if (at == npos) break;  // a line the open menu does not have
        const MenuEntry& was = open[at].entry;
        const bool unseen = !open[at].visible || (was.text == edit.entry.text && was.enabled == edit.entry.enabled);
        if (unseen || (redraw.labels && fits(edit.entry))) {
          take({SlotEdit::Kind::kChange, at, edit.entry});
        } else {
          out.later = true;
        }
        break;
      }
      case SlotEdit::Kind::kShow:
        if (at != npos && redraw.lines && fits(open[at].entry)) {
          take({SlotEdit::Kind::kShow, at, {}});
        } else {
          out.later = true;
        }
        break;
      case SlotEdit::Kind::kHide:
        if (at != npos && redraw.lines) {
          take({SlotEdit::Kind::kHide, at, {}});
        } else {
          out.later = true;
        }
        break;
      case SlotEdit::Kind::kInsert: {
        // Before the slot that follows it in the open menu.
        std::size_t before = open.size();
        for (std::size_t i = edit.index; i < place.size(); ++i) {
          if (place[i] != npos) {
            before = place[i];
            break;
          }
        }
        if (redraw.layout && fits(edit.entry)) {
          take({SlotEdit::Kind::kInsert, before, edit.entry});
          for (std::size_t& p : place) p += p != npos && p >= before ? 1 : 0;
          place.insert(place.begin() + static_cast<std::ptrdiff_t>(edit.index), before);
        } else {
          out.later = true;
          place.insert(place.begin() + static_cast<std::ptrdiff_t>(edit.index), npos);
        }
        break;
      }
      case SlotEdit::Kind::kRemove:
        if (at != npos && redraw.layout) {
          take({SlotEdit::Kind::kRemove, at, {}});
          for (std::size_t& p : place) p -= p != npos && p > at ? 1 : 0;
        } else if (at != npos) {
          out.later = true;  // the slot stays in the open menu as it is
        }
        place.erase(place.begin() + static_cast<std::ptrdiff_t>(edit.index));
        break;
    }
  }
  return out;
}

}  // namespace kestrove
