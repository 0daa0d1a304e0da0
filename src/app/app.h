// The app handle: the desktop, the secret store and the little state that
// threads share. Passed to every operation that touches the menu, windows or
// the main-thread queue.
//
// Shared state, and its rules:
// - refresh_busy: set by refresh_status on the main thread, cleared by the
//   refresh hand-off on the main thread. Never a lock; nobody waits on it.
// - poll_pending: a "Poll now" that met a running refresh; set and taken on
//   the main thread.
// - pairing: the stop of the pairing in flight, behind its own mutex; a
//   newer pairing stops the older one.
// - web_app_address: behind its own mutex.
// - ready_services: behind its own mutex.
// - keyring_notice: behind its own mutex.
// The mutexes are never held together, and none is held while a menu
// is handed to the desktop.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/process.h"
#include "desktop/desktop.h"
#include "desktop/secret_store.h"

namespace kestrove {

// The identifier of the status-bar icon.
inline constexpr const char* kTrayIconId = "kestrove";

// An optional value behind its own lock.
template <class T>
class Guarded {
 public:
  std::optional<T> get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }
  void set(std::optional<T> value) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ = std::move(value);
  }
  // Runs fn(value) with the lock held; answers what fn answers.
  template <class Fn>
  auto with_lock(Fn&& fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    return fn(value_);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

using GuardedText = Guarded<std::string>;

// Services by product and vendor name.
using ServiceNames = std::set<std::pair<std::string, std::string>>;

// What the ready-services notification keeps from one status to the next.
struct ReadyServicesMemory {
  // The services ready in the last status; none before the first status
  // after start or after a pairing, when the next notification reminds the
  // user of all that wait.
  std::optional<ServiceNames> last;
  // The services the notification on screen names; empty when none is.
  ServiceNames told;
  bool operator==(const ReadyServicesMemory&) const = default;
};

struct App {
  App(Desktop& d, SecretStore& s) : desktop(d), secrets(s) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Desktop& desktop;
  SecretStore& secrets;

  std::atomic<bool> refresh_busy{false};
  std::atomic<bool> poll_pending{false};
  Guarded<std::shared_ptr<RunStop>> pairing;
  GuardedText web_app_address;  // the dashboard address from the last status
  // What the ready-services notification knows (absent: nothing yet).
  Guarded<ReadyServicesMemory> ready_services;
  // What the start-up check found wrong with the secret store, until the
  // setup page has shown it (pairing/pairing.h).
  GuardedText keyring_notice;
};

}  // namespace kestrove
