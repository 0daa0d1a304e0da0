// Keeping the status-bar menu current without running the collector on the
// main thread.
#pragma once

namespace kestrove {

struct App;

// Main thread. Starts a refresh unless one is running (then the request is
// dropped): shows the placeholder menu and starts a worker that, for a poll,
// first runs the collector's `run`, then reads its status and hands it back to
// the main thread, which rebuilds the menu and clears the busy flag.
// `timed` marks the timer's own refreshes: they show the placeholder only
// where the desktop wants it (Desktop::placeholder_on_timed_refresh).
void refresh_status(App& app, bool poll, bool timed = false);

// Starts the detached timer thread that asks the main thread for a refresh
// every `period_seconds` (the first one after the first period).
void start_refresh_timer(App& app, unsigned period_seconds = 60);

}  // namespace kestrove
