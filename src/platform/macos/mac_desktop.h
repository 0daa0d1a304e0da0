// The macOS desktop: AppKit's main run loop, a status item in the menu bar
// whose menu is edited in place (menu_edits), an accessory app (no Dock
// icon, and a main menu that is never shown but gives the setup window
// Cmd-Q, its Edit keys and Cmd-W), notifications through osascript, links
// through open (both found through PATH), and the setup window (see
// setup_window.h), which the app outlives. Starting the running app again
// shows the setup window; a quit Apple event and SIGTERM end it as Quit
// does, with status 0.
//
// Construct and destroy on the main thread after NSApplication exists; it
// becomes the application's delegate and owns SIGTERM.
// Thread rules are those of Desktop. The Objective-C side stays in the .mm
// files; this header is plain C++.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "desktop/desktop.h"
#include "shell/page_bridge.h"

namespace kestrove {

class MacDesktop : public Desktop {
 public:
  explicit MacDesktop(PageCommandHandler page_commands);
  ~MacDesktop() override;

  bool run_on_main(std::function<void()> task) override;
  std::optional<std::string> create_tray_icon(
      const std::string& id, std::function<void(const std::string&)> on_menu_action) override;
  void set_tray_menu(const std::string& id, MenuModel menu) override;
  void show_setup_window() override;
  void quit(int code) override;
  std::optional<std::string> open_link(const std::string& url) override;
  // The menu-bar icon stays the one template image with no title or tooltip:
  // the state is ignored.
  void set_tray_state(const std::string& id, const TrayState& state) override;
  // Posted with osascript, which offers no action: `on_open` is never run.
  // Nor can osascript replace or withdraw a notification: one posted in a
  // slot is a new one beside those before it (Desktop's notify_in_place), and
  // a withdrawal does nothing; Notification Center keeps them until the user
  // clears them.
  void notify(const std::string& title, const std::string& message, std::function<void()> on_open) override;
  // A timed refresh puts up no placeholder: the menu changes only where the
  // new status differs, also while it is open.
  bool placeholder_on_timed_refresh() const override;

  // Runs the main loop until quit(); answers the exit code.
  int run();

 private:
  struct Native;  // the AppKit objects

  void apply_menu(const MenuModel& menu);
  void release_setup_window();

  PageCommandHandler page_commands_;
  std::function<void(const std::string&)> on_menu_action_;
  std::string tray_id_;
  MenuModel shown_menu_;  // what the status menu shows (bounded_menu)
  std::unique_ptr<Native> native_;
  std::atomic<bool> loop_ended_{false};
  int exit_code_ = 0;
};

}  // namespace kestrove
