// Menus written compactly in tests. An entry: "-" a separator, "L text" a
// disabled line (id "line-" + text), "A id text" an enabled action.
#pragma once

#include <string>
#include <vector>

#include "desktop/menu_model.h"

namespace kestrove::testing {

inline MenuEntry entry(const std::string& s) {
  if (s == "-") return {MenuEntry::Kind::kSeparator, "", "", true};
  if (s.rfind("L ", 0) == 0) return {MenuEntry::Kind::kItem, "line-" + s.substr(2), s.substr(2), false};
  const std::size_t space = s.find(' ', 2);
  return {MenuEntry::Kind::kItem, s.substr(2, space - 2), s.substr(space + 1), true};
}

inline MenuModel menu(const std::vector<std::string>& lines) {
  MenuModel out;
  for (const auto& line : lines) out.push_back(entry(line));
  return out;
}

inline std::string describe(const MenuEntry& e) {
  if (e.kind == MenuEntry::Kind::kSeparator) return "-";
  if (!e.enabled) return "L " + e.text;
  return "A " + e.id + " " + e.text;
}

}  // namespace kestrove::testing
