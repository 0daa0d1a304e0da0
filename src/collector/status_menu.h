// The status-bar menu, built from one status result.
#pragma once

#include <optional>
#include <string>

#include "collector/runner.h"
#include "desktop/desktop.h"
#include "desktop/menu_model.h"

namespace kestrove {

struct App;

// Identifiers of the menu's action items, matched byte for byte.
inline constexpr const char* kActionSetup = "setup";
inline constexpr const char* kActionPoll = "poll";
inline constexpr const char* kActionRefresh = "refresh";
inline constexpr const char* kActionOpen = "open";
inline constexpr const char* kActionQuit = "quit";
// Status lines are "line-" followed by their text.
inline constexpr const char* kStatusLinePrefix = "line-";

// The menu for `result`, without side effects. `web_app_address_set` decides
// whether "Open web app" is offered.
MenuModel status_menu_model(const StatusResult& result, bool web_app_address_set);

// What the status-bar icon tells for `result`: attention when the collector
// could not be reached or services wait to be connected (the ready services
// that the notification announces); the title is "Kestrove — " and the
// menu's header line.
TrayState tray_state(const StatusResult& result);

// The dashboard address the menu remembers from a status object: config.serverUrl
// when it is a string, otherwise none.
std::optional<std::string> web_app_address_of(const nlohmann::json& status);

// Remembers the web app address and checks for ready services (for a status
// object), then replaces the icon's menu and sets its state. Callable from
// any thread.
void build_status_menu(App& app, const StatusResult& result);

// The placeholder shown while a refresh runs: `text`, a separator, "Quit".
void show_busy_menu(App& app, const std::string& text);

}  // namespace kestrove
