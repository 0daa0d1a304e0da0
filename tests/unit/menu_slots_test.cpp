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

}  // namespace
}  // namespace kestrove
