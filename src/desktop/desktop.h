// What the app needs from the desktop. The portable core talks only to this
// interface; src/platform/gtk/ implements it for Linux, and
// src/platform/fake/ records calls for tests.
//
// Threads: the desktop runs one main loop on the main thread. Each call below
// states where it may be made. Calls marked "any thread" never block on the
// main loop and never wait for a child process.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "desktop/menu_model.h"

namespace kestrove {

class SecretStore;

// What the status-bar icon tells besides its menu.
struct TrayState {
  // The icon shows its attention variant (something waits for the user).
  bool attention = false;
  // The icon's title, which hosts show as its tooltip.
  std::string title;
  bool operator==(const TrayState&) const = default;
};

// A notification that stays in one place: each one posted in a slot takes
// the place of the one before it there, and withdraw_notification takes it
// away.
enum class NotificationSlot { kReadyServices };

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Any thread. Queues `task` to run once on the main thread, after the
  // tasks queued before it. Answers false when the main loop has ended (the
  // task is then dropped).
  virtual bool run_on_main(std::function<void()> task) = 0;

  // Main thread, once, from the start-up hook. Makes the app tray-only (no
  // window at start, no dock entry) and creates the status-bar icon `id` with
  // an empty menu whose choices go to `on_menu_action` (on the main thread).
  // Answers a failure text when the icon cannot be made; start-up stops then.
  virtual std::optional<std::string> create_tray_icon(
      const std::string& id, std::function<void(const std::string& item_id)> on_menu_action) = 0;

  // Any thread. Replaces the menu of the status-bar icon `id` with `menu`,
  // carried out on the main thread. When the icon does not exist or the menu
  // cannot be made, the previous menu stays.
  virtual void set_tray_menu(const std::string& id, MenuModel menu) = 0;

  // Main thread. Shows and focuses the setup window when it exists (its page
  // keeps its state), or creates it. A failure is ignored. Closing the window
  // destroys it with its page state; the app goes on in the tray, and a later
  // call makes a fresh window.
  virtual void show_setup_window() = 0;

  // Main thread. Leaves the main loop; the process then ends with `code`
  // once every collector run still in flight has been ended (end_every_run,
  // base/process.h), without waiting for workers.
  virtual void quit(int code) = 0;

  // Any thread. Starts the desktop's default handler for `url` and does not
  // wait for it (the handler may run for the browser's lifetime). Answers the
  // operating-system error text when it cannot be started.
  virtual std::optional<std::string> open_link(const std::string& url) = 0;

  // Any thread. Shows `state` on the status-bar icon `id`, carried out on the
  // main thread; ignored when the icon does not exist.
  virtual void set_tray_state(const std::string& id, const TrayState& state) = 0;

  // Any thread. Posts a notification with the app's icon; never waits for
  // the notification service. Failures are ignored. When `on_open` is set and
  // the service offers actions, the notification's default action (a click
  // on it) runs `on_open` on the main thread.
  virtual void notify(const std::string& title, const std::string& message, std::function<void()> on_open) = 0;

  // Any thread. As notify, but the notification replaces the one posted in
  // `slot` before while the server still shows it, so the user sees one at
  // a time. Calls take effect in the order they are made. A desktop that
  // cannot replace a notification posts a new one.
  virtual void notify_in_place(NotificationSlot slot, const std::string& title, const std::string& message,
                               std::function<void()> on_open) {
    (void)slot;
    notify(title, message, std::move(on_open));
  }

  // Any thread. Takes the notification of `slot` away, when one is shown (or
  // about to be); ignored by a desktop that cannot.
  virtual void withdraw_notification(NotificationSlot slot) { (void)slot; }

  // Whether a refresh the app starts on its own (the timer's) first puts up
  // the placeholder menu. A desktop whose status-bar hosts close a menu the
  // user has open when its items are replaced answers false: the menu then
  // changes only when the new status arrives, and only where it differs.
  virtual bool placeholder_on_timed_refresh() const { return true; }
};

}  // namespace kestrove
