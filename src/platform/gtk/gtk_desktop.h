// The Linux desktop: GTK 3 main loop, an Ayatana AppIndicator tray icon
// (StatusNotifierItem, menu exported over D-Bus), notifications through
// org.freedesktop.Notifications, links through xdg-open, and the setup
// window (see setup_window.h).
//
// Construct and destroy on the main thread after gtk_init. Thread rules are
// those of Desktop.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/desktop.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GDBusConnection GDBusConnection;

namespace kestrove {

class SetupWindow;

// Handles one call from the setup page (see shell/bridge.h): answers false
// when the command is unknown; otherwise `reply` is called once, later, on
// the main thread.
using PageCommandHandler = std::function<bool(const std::string& name, const nlohmann::json& args,
                                              std::function<void(bool ok, nlohmann::json answer)> reply)>;

class GtkDesktop : public Desktop {
 public:
  explicit GtkDesktop(PageCommandHandler page_commands);
  ~GtkDesktop() override;

  bool run_on_main(std::function<void()> task) override;
  std::optional<std::string> create_tray_icon(
      const std::string& id, std::function<void(const std::string&)> on_menu_action) override;
  void set_tray_menu(const std::string& id, MenuModel menu) override;
  void show_setup_window() override;
  void quit(int code) override;
  std::optional<std::string> open_link(const std::string& url) override;
  void notify(const std::string& title, const std::string& message) override;

  // Runs the main loop until quit() or the setup window closes; answers the
  // exit code.
  int run();

 private:
  void apply_menu(const MenuModel& menu);

  PageCommandHandler page_commands_;
  std::function<void(const std::string&)> on_menu_action_;
  std::string tray_id_;
  AppIndicator* indicator_ = nullptr;
  GDBusConnection* session_bus_ = nullptr;
  std::unique_ptr<SetupWindow> setup_window_;
  std::atomic<bool> loop_ended_{false};
  int exit_code_ = 0;
};

}  // namespace kestrove
