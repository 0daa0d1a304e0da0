/*
 * Records each desktop call a test makes, under one mutex, and queues main-thread tasks in a deque
 * that only run_pending and wait_and_run drain, on whatever thread calls them. run_on_main is the
 * one way tasks get in, whether from worker threads or from click_notification, and it refuses
 * them once set_loop_ended(true) was called. Icon calls are kept only for the id given to the
 * latest create_tray_icon. Notifications keep their open actions in a parallel vector at the same
 * index, which click_notification reads. Queued tasks and menu handlers run outside the lock, so
 * they can call back into this desktop.
 */
#include "platform/fake/fake_desktop.h"

#include <chrono>

namespace kestrove {

bool FakeDesktop::run_on_main(std::function<void()> task) {
  // Notified under the lock: once the test thread can take a task it may
  // end the test and destroy this desktop, so the worker must be done with
  // the condition variable by then.
  std::lock_guard<std::mutex> lock(mutex_);
  // A refused task is dropped, not queued, and the caller learns it from the false answer.
  if (loop_ended_) return false;
  tasks_.push_back(std::move(task));
  queued_.notify_all();
  return true;
}

std::optional<std::string> FakeDesktop::create_tray_icon(
    const std::string& id, std::function<void(const std::string&)> on_menu_action) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second icon replaces the first, so later menu and state calls for the old id are then
  // dropped.
  tray_id_ = id;
  on_menu_action_ = std::move(on_menu_action);
  // Each created icon records an empty menu first, so last_menu() has a value from then on.
  menus_.push_back({});
  return std::nullopt;
}

void FakeDesktop::set_tray_menu(const std::string& id, MenuModel menu) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (tray_id_ != id) return;  // no such icon: the menu is dropped
  menus_.push_back(std::move(menu));
}

void FakeDesktop::show_setup_window() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++setup_window_requests_;
}

void FakeDesktop::quit(int code) {
  std::lock_guard<std::mutex> lock(mutex_);
  quit_code_ = code;
}

std::optional<std::string> FakeDesktop::open_link(const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  // While a failure is set the link is not recorded, and the set text comes back as the failure.
  if (open_link_failure_) return open_link_failure_;
  links_.push_back(url);
  return std::nullopt;
}

void FakeDesktop::set_tray_state(const std::string& id, const TrayState& state) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (tray_id_ != id) return;
  tray_states_.push_back(state);
}

void FakeDesktop::notify(const std::string& title, const std::string& message, std::function<void()> on_open) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The notification and its action share one index, and click_notification relies on that; a
  // plain post has no slot.
  notifications_.push_back({title, message, static_cast<bool>(on_open), std::nullopt});
  notification_actions_.push_back(std::move(on_open));
}

void FakeDesktop::notify_in_place(NotificationSlot slot, const std::string& title, const std::string& message,
                                  std::function<void()> on_open) {
  std::lock_guard<std::mutex> lock(mutex_);
  notifications_.push_back({title, message, static_cast<bool>(on_open), slot});
  notification_actions_.push_back(std::move(on_open));
  // The slot log gets an entry beside the full notification, so slot_log can show posts and
  // withdrawals in their order.
  slot_log_.emplace_back(slot, "post: " + message);
}

void FakeDesktop::withdraw_notification(NotificationSlot slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A withdrawal only adds to the slot log; earlier posts stay in notifications().
  slot_log_.emplace_back(slot, "withdraw");
}

std::vector<std::string> FakeDesktop::slot_log(NotificationSlot slot) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> log;
  for (const auto& [in, entry] : slot_log_) {
    if (in == slot) log.push_back(entry);
  }
  return log;
}

bool FakeDesktop::click_notification(size_t index) {
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An index past the end, or a notification posted without an action, answers false and queues
    // nothing.
    if (index >= notification_actions_.size() || !notification_actions_[index]) return false;
    // The action is copied, not moved, so the same notification can be clicked again.
    action = notification_actions_[index];
  }
  // The lock is already released here, because run_on_main takes the same non-recursive mutex and
  // would deadlock under it.
  return run_on_main(std::move(action));
}

bool FakeDesktop::placeholder_on_timed_refresh() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return placeholder_on_timed_refresh_;
}

void FakeDesktop::set_placeholder_on_timed_refresh(bool shown) {
  std::lock_guard<std::mutex> lock(mutex_);
  placeholder_on_timed_refresh_ = shown;
}

int FakeDesktop::run_pending() {
  int ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The lock is taken afresh for each task, so tasks queued by a running task are run in this
      // same call.
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // The task runs without the lock, so it may queue more tasks or record calls without
    // deadlocking.
    task();
    ++ran;
  }
}

int FakeDesktop::wait_and_run(int timeout_ms) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns as soon as a task is queued, or after the timeout; with the default 10000 and
    // nothing queued, it waits ten seconds and run_pending then answers 0.
    queued_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return !tasks_.empty(); });
  }
  return run_pending();
}

std::vector<MenuModel> FakeDesktop::menus() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return menus_;
}

std::optional<MenuModel> FakeDesktop::last_menu() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (menus_.empty()) return std::nullopt;
  return menus_.back();
}

std::vector<std::string> FakeDesktop::opened_links() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return links_;
}

std::vector<FakeDesktop::Notification> FakeDesktop::notifications() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return notifications_;
}

std::vector<TrayState> FakeDesktop::tray_states() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tray_states_;
}

int FakeDesktop::setup_window_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return setup_window_requests_;
}

std::optional<int> FakeDesktop::quit_code() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return quit_code_;
}

bool FakeDesktop::tray_created() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tray_id_.has_value();
}

void FakeDesktop::choose(const std::string& item_id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The handler is copied under the lock and called outside it, so it may call set_tray_menu or
    // other methods here.
    handler = on_menu_action_;
  }
  if (handler) handler(item_id);
}

void FakeDesktop::set_open_link_failure(std::optional<std::string> text) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_link_failure_ = std::move(text);
}

void FakeDesktop::set_loop_ended(bool ended) {
  std::lock_guard<std::mutex> lock(mutex_);
  loop_ended_ = ended;
}

}  // namespace kestrove
