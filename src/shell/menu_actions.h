// What the status-bar menu's action items do.
#pragma once

#include <string>

namespace kestrove {

struct App;

// Main thread. Called for every chosen menu item with its identifier;
// identifiers match byte for byte, and anything unknown (such as a status
// line) does nothing.
void handle_menu_action(App& app, const std::string& item_id);

// Whether "Open web app" may hand `address` to the desktop's link handler:
// only http and https addresses, never a path or an option-like text.
bool is_openable_web_app_address(const std::string& address);

}  // namespace kestrove
