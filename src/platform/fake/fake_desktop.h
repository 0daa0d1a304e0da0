// A desktop for tests: records what it is asked to do. Main-thread tasks are
// queued and run when the test calls run_pending() (the test thread plays the
// main thread). Every method is thread-safe.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/desktop.h"

namespace kestrove {

class FakeDesktop : public Desktop {
 public:
  bool run_on_main(std::function<void()> task) override;
  std::optional<std::string> create_tray_icon(
      const std::string& id, std::function<void(const std::string&)> on_menu_action) override;
  void set_tray_menu(const std::string& id, MenuModel menu) override;
  void show_setup_window() override;
  void quit(int code) override;
  std::optional<std::string> open_link(const std::string& url) override;
  void set_tray_state(const std::string& id, const TrayState& state) override;
  void notify(const std::string& title, const std::string& message, std::function<void()> on_open) override;
  void notify_in_place(NotificationSlot slot, const std::string& title, const std::string& message,
                       std::function<void()> on_open) override;
  void withdraw_notification(NotificationSlot slot) override;
  bool placeholder_on_timed_refresh() const override;

  // Runs the queued main-thread tasks (and those they queue) until none is left.
  // Answers how many ran.
  int run_pending();
  // Waits up to `timeout_ms` for at least one queued task, then runs all pending.
  int wait_and_run(int timeout_ms = 10000);

  struct Notification {
    std::string title;
    std::string message;
    bool has_open_action = false;
    std::optional<NotificationSlot> slot;  // posted in place
  };

  // Recorded calls (copies, taken under the lock).
  std::vector<MenuModel> menus() const;          // every menu set on the icon, in order
  std::optional<MenuModel> last_menu() const;
  std::vector<std::string> opened_links() const;
  std::vector<Notification> notifications() const;  // every one posted, in place or not
  // Posts and withdrawals in `slot`, in order: "post: {message}", "withdraw".
  std::vector<std::string> slot_log(NotificationSlot slot) const;
  std::vector<TrayState> tray_states() const;  // every state set on the icon, in order
  // Clicks notification `index` (in posting order) as the user would: queues
  // its open action for the main thread. Answers false when it has none.
  bool click_notification(size_t index);
  int setup_window_requests() const;
  std::optional<int> quit_code() const;
  bool tray_created() const;
  // Chooses a menu item as the user would (calls the registered handler).
  void choose(const std::string& item_id);

  // Make open_link fail with this text; nullopt to succeed.
  void set_open_link_failure(std::optional<std::string> text);
  // Make the main loop look ended: run_on_main answers false.
  void set_loop_ended(bool ended);
  // What placeholder_on_timed_refresh answers (true unless set).
  void set_placeholder_on_timed_refresh(bool shown);

 private:
  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> tasks_;
  std::vector<MenuModel> menus_;
  std::vector<std::string> links_;
  std::vector<Notification> notifications_;
  std::vector<std::function<void()>> notification_actions_;
  std::vector<std::pair<NotificationSlot, std::string>> slot_log_;
  std::vector<TrayState> tray_states_;
  std::function<void(const std::string&)> on_menu_action_;
  std::optional<std::string> tray_id_;
  std::optional<std::string> open_link_failure_;
  std::optional<int> quit_code_;
  int setup_window_requests_ = 0;
  bool loop_ended_ = false;
  bool placeholder_on_timed_refresh_ = true;
};

}  // namespace kestrove
