#include "desktop/menu_slots.h"

#include "desktop/menu_edits.h"

namespace kestrove {
namespace {

// The slot of the `n`th visible entry, or slots.size() past the last one.
std::size_t slot_of_visible(const MenuSlots& slots, std::size_t n) {
  for (std::size_t s = 0; s < slots.size(); ++s) {
    if (!slots[s].visible) continue;
    if (n == 0) return s;
    --n;
  }
  return slots.size();
}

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
  auto emit = [&](SlotEdit edit) {
    apply_edit(work, edit);
    out.push_back(std::move(edit));
  };
  for (const MenuEdit& edit : menu_edits(visible_entries(slots), to)) {
    const std::size_t slot = slot_of_visible(work, edit.index);
    switch (edit.kind) {
      case MenuEdit::Kind::kChange:
        emit({SlotEdit::Kind::kChange, slot, edit.entry});
        break;
      case MenuEdit::Kind::kRemove:
        emit({SlotEdit::Kind::kHide, slot, {}});
        break;
      case MenuEdit::Kind::kInsert: {
        // Between the visible entry before and the one at the place.
        const std::size_t begin = edit.index == 0 ? 0 : slot_of_visible(work, edit.index - 1) + 1;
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
  // property says: a hidden one between two visible lines goes.
  for (std::size_t s = work.size(); s > 0; --s) {
    const MenuSlot& slot = work[s - 1];
    if (!slot.visible && slot.entry.kind == MenuEntry::Kind::kSeparator && between_visible_items(work, s - 1)) {
      emit({SlotEdit::Kind::kRemove, s - 1, {}});
    }
  }
  std::size_t hidden = 0;
  for (const MenuSlot& s : work) hidden += s.visible ? 0 : 1;
  if (hidden > hidden_limit) {
    for (std::size_t s = work.size(); s > 0; --s) {
      if (!work[s - 1].visible) emit({SlotEdit::Kind::kRemove, s - 1, {}});
    }
  }
  return out;
}

void apply_slot_edits(MenuSlots& slots, const SlotEdits& edits) {
  for (const SlotEdit& edit : edits) apply_edit(slots, edit);
}

}  // namespace kestrove
