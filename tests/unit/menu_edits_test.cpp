#include "desktop/menu_edits.h"

#include "base/display_text.h"

#include "menu_notation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrove {
namespace {

// Edits written compactly (entries as in menu_notation.h): "~3 L text"
// change entry 3, "+3 A id text" insert before entry 3, "x3" remove entry 3.
using testing::describe;
using testing::entry;
using testing::menu;

std::vector<std::string> describe(const MenuEdits& edits) {
  std::vector<std::string> out;
  for (const MenuEdit& edit : edits) {
    const std::string at = std::to_string(edit.index);
    switch (edit.kind) {
      case MenuEdit::Kind::kChange: out.push_back("~" + at + " " + describe(edit.entry)); break;
      case MenuEdit::Kind::kInsert: out.push_back("+" + at + " " + describe(edit.entry)); break;
      case MenuEdit::Kind::kRemove: out.push_back("x" + at); break;
    }
  }
  return out;
}

const std::vector<std::string> kTail = {"-", "A setup Open project setup…", "A poll Poll now",
                                        "A refresh Refresh status", "-", "A quit Quit"};

std::vector<std::string> status(std::vector<std::string> head) {
  head.insert(head.end(), kTail.begin(), kTail.end());
  return head;
}

struct Case {
  const char* name;
  std::vector<std::string> from;
  std::vector<std::string> to;
  std::vector<std::string> edits;
};

const Case kCases[] = {
    {"unchanged menu needs nothing",
     status({"L ● studio", "-", "L … Atlas · usage"}), status({"L ● studio", "-", "L … Atlas · usage"}), {}},
    {"both empty", {}, {}, {}},
    {"one service connected: relabelled in place",
     status({"L ● studio", "-", "L … Atlas · usage", "L … Atlas · billing"}),
     status({"L ● studio", "-", "L ✓ Atlas · usage", "L … Atlas · billing"}),
     {"~2 L ✓ Atlas · usage"}},
    {"a service added in the middle",
     status({"L ● studio", "-", "L … A · 1", "L … A · 3"}),
     status({"L ● studio", "-", "L … A · 1", "L … A · 2", "L … A · 3"}),
     {"+3 L … A · 2"}},
    // Paired from the back, the lines after a new first line keep their
    // pairs: one insert and a relabel instead of replacing every line.
    {"a first last-run line and a service connected",
     status({"L ● studio", "-", "L … Atlas · usage"}),
     status({"L ● studio", "L Last run  x", "-", "L ✓ Atlas · usage"}),
     {"+1 L Last run  x", "~3 L ✓ Atlas · usage"}},
    // Aligned entry by entry: the changed line keeps its pair between the
    // lines that come above and below it.
    {"a service unmapped while lines come above and below it",
     status({"L ● studio", "-", "L ✓ Atlas · usage"}),
     status({"L ● studio", "L Last run  x", "-", "L … Atlas · usage", "L ✓ Borealis · billing", "-",
             "L Connect 1 service in project setup"}),
     {"+1 L Last run  x", "~3 L … Atlas · usage", "+4 L ✓ Borealis · billing", "+5 -",
      "+6 L Connect 1 service in project setup"}},
    {"a service removed",
     status({"L ● studio", "-", "L … A · 1", "L … A · 2", "L … A · 3"}),
     status({"L ● studio", "-", "L … A · 1", "L … A · 3"}),
     {"x3"}},
    {"web app address appears: one action inserted before the last separator",
     status({"L ● studio"}),
     {"L ● studio", "-", "A setup Open project setup…", "A poll Poll now", "A refresh Refresh status",
      "A open Open web app", "-", "A quit Quit"},
     {"+5 A open Open web app"}},
    {"placeholder to status: the shared tail is kept",
     {"L Refreshing…", "-", "A quit Quit"},
     status({"L ● studio", "L Last run  x"}),
     {"~0 L ● studio", "+1 L Last run  x", "+2 -", "+3 A setup Open project setup…", "+4 A poll Poll now",
      "+5 A refresh Refresh status"}},
    {"status to placeholder: surplus removed from the back",
     status({"L ● studio", "L Last run  x"}),
     {"L Polling vendors…", "-", "A quit Quit"},
     {"~0 L Polling vendors…", "x5", "x4", "x3", "x2", "x1"}},
    {"an item where a separator was is a replacement",
     {"L a", "-", "L b", "L c"}, {"L a", "L x", "L b", "L d"},
     {"x1", "+1 L x", "~3 L d"}},
    {"enabled state alone changes in place", {"L a", "A go Go"}, {"L a", "L Go"}, {"~1 L Go"}},
    {"from nothing", {}, {"L a", "-"}, {"+0 L a", "+1 -"}},
    {"to nothing", {"L a", "-"}, {}, {"x1", "x0"}},
    {"repeated entries: the prefix wins, then the suffix",
     {"-", "-", "-"}, {"-", "-"}, {"x2"}},
};

TEST(MenuEdits, EditListsForTypicalChanges) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const MenuModel from = menu(c.from);
    const MenuModel to = menu(c.to);
    const MenuEdits edits = menu_edits(from, to);
    EXPECT_EQ(describe(edits), c.edits);
    MenuModel edited = from;
    apply_menu_edits(edited, edits);
    EXPECT_EQ(edited, to);
  }
}

// Every pair of a small set of menus: applying the edits always gives the
// target, and no entry that is equal at the same position on both sides is
// touched when the menus only differ by one change.
TEST(MenuEdits, ApplyingTheEditsAlwaysGivesTheTarget) {
  const std::vector<std::vector<std::string>> menus = {
      {},
      {"-"},
      {"L a"},
      {"L a", "-", "A quit Quit"},
      {"L b", "-", "A quit Quit"},
      {"-", "L a", "-", "A quit Quit"},
      {"L a", "L b", "L c", "-", "A quit Quit"},
      {"A quit Quit", "-", "L a"},
      status({"L ● s", "-", "L … a", "L … b", "L … c"}),
      status({"L ● s", "-", "L ✓ a", "L … c", "L … d", "L … e"}),
  };
  for (const auto& a : menus) {
    for (const auto& b : menus) {
      const MenuModel from = menu(a);
      const MenuModel to = menu(b);
      MenuModel edited = from;
      const MenuEdits edits = menu_edits(from, to);
      apply_menu_edits(edited, edits);
      EXPECT_EQ(edited, to);
      if (from == to) {
        EXPECT_TRUE(edits.empty());
      }
      EXPECT_LE(edits.size(), from.size() + to.size());
    }
  }
}

TEST(MenuEdits, ALargeMenuWithOneChangeNeedsOneEdit) {
  MenuModel from;
  for (int i = 0; i < 10000; ++i) from.push_back(entry("L … P · " + std::to_string(i)));
  MenuModel to = from;
  to[5000] = entry("L ✓ P · 5000");
  EXPECT_EQ(describe(menu_edits(from, to)), std::vector<std::string>{"~5000 L ✓ P · 5000"});
  to.erase(to.begin() + 7000);
  EXPECT_EQ(describe(menu_edits(from, to)), (std::vector<std::string>{"~5000 L ✓ P · 5000", "x7000"}));
}

TEST(BoundedMenu, CutsLongTextsAndIdsAndKeepsTheRest) {
  const std::string flood(3 * 1024 * 1024, 'x');
  const MenuModel full = {
      {MenuEntry::Kind::kItem, "line-" + flood, flood, false},
      {MenuEntry::Kind::kItem, "quit", "Quit", true},
      {MenuEntry::Kind::kSeparator, "", "", true},
  };
  const MenuModel bounded = bounded_menu(full);
  ASSERT_EQ(bounded.size(), full.size());
  EXPECT_EQ(bounded[0].text, display_text(flood));
  EXPECT_EQ(bounded[0].id, display_text("line-" + flood));
  EXPECT_LE(bounded[0].text.size(), kDisplayTextLimit);
  EXPECT_FALSE(bounded[0].enabled);
  EXPECT_EQ(bounded[0].kind, MenuEntry::Kind::kItem);
  EXPECT_EQ(bounded[1], full[1]);
  EXPECT_EQ(bounded[2], full[2]);
  // Bounded twice is bounded once: a desktop compares what it kept with the
  // next menu bounded the same way, and an unchanged flood needs no edit.
  EXPECT_EQ(bounded_menu(bounded), bounded);
  EXPECT_TRUE(menu_edits(bounded, bounded_menu(full)).empty());
}

}  // namespace
}  // namespace kestrove
