// A status-bar menu as plain data. Built by portable code, drawn by the
// desktop backend.
#pragma once

#include <string>
#include <vector>

namespace kestrove {

struct MenuEntry {
  enum class Kind {
    kItem,       // a text item: an action (enabled) or a status line (disabled)
    kSeparator,
  };
  Kind kind = Kind::kItem;
  std::string id;    // what handle_menu_action receives when it is chosen
  std::string text;  // shown as is: no mnemonics, no markup
  bool enabled = true;

  bool operator==(const MenuEntry&) const = default;
};

using MenuModel = std::vector<MenuEntry>;

}  // namespace kestrove
