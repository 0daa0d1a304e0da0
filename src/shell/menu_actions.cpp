#include "shell/menu_actions.h"

#include "collector/refresh.h"
#include "collector/status_menu.h"
#include "app/app.h"

namespace kestrove {

bool is_openable_web_app_address(const std::string& address) {
  return address.starts_with("https://") || address.starts_with("http://");
}

void handle_menu_action(App& app, const std::string& item_id) {
  if (item_id == kActionSetup) {
    app.desktop.show_setup_window();
  } else if (item_id == kActionRefresh) {
    refresh_status(app, false);
  } else if (item_id == kActionPoll) {
    refresh_status(app, true);
  } else if (item_id == kActionOpen) {
    // The address comes from the collector's output: only web addresses are
    // handed on. open_link only starts the handler, so the lock is held briefly.
    app.web_app_address.with_lock([&](const std::optional<std::string>& address) {
      if (address && is_openable_web_app_address(*address)) app.desktop.open_link(*address);
    });
  } else if (item_id == kActionQuit) {
    app.desktop.quit(0);
  }
}

}  // namespace kestrove
