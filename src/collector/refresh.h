// Keeping the status-bar menu current without running the collector on the
// main thread.
#pragma once

#include <optional>
#include <string>

namespace kestrove {

struct App;

// Main thread. Starts a refresh unless one is running: shows the placeholder
// menu and starts a worker that, for a poll, first runs the collector's `run`
// (a failed run is told in a notification, poll_failure_message), then reads
// its status and hands it back to the main thread, which rebuilds the menu
// and clears the busy flag. Every run has a time limit, so the flag always
// clears. A request that meets a running refresh is dropped, except a poll:
// that one is remembered (once) and starts when the running refresh ends.
// `timed` marks the timer's own refreshes: they show the placeholder only
// where the desktop wants it (Desktop::placeholder_on_timed_refresh).
void refresh_status(App& app, bool poll, bool timed = false);

// "Polling your vendors failed: " and why (the run's failure text).
std::string poll_failure_message(const std::string& reason);

// Starts the detached timer thread that asks the main thread for a refresh
// every `period_seconds` (the first one after the first period).
void start_refresh_timer(App& app, unsigned period_seconds = 60);

// The timer's period may be set with this variable (whole seconds, 1 to
// 3600), for trying things out and for tests that watch a timer refresh.
inline constexpr const char* kRefreshSecondsVariable = "KESTROVE_REFRESH_SECONDS";

struct RefreshPeriod {
  unsigned seconds = 60;
  std::optional<std::string> problem;  // why `value` was not used, when it was set and not taken
};

// The period that `value` (the variable's value, or null when unset) asks
// for; 60 seconds when it is unset or not a whole number from 1 to 3600.
RefreshPeriod refresh_period(const char* value);

}  // namespace kestrove
