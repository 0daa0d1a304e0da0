#include "collector/refresh.h"

#include <cerrno>
#include <ctime>
#include <string>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "collector/ready_services.h"
#include "collector/runner.h"
#include "collector/status_menu.h"
#include "app/app.h"

namespace kestrove {
namespace {

// Main thread: the menu from this refresh's status, then the flag is clear
// (whatever the rebuild did), then a poll asked for meanwhile starts.
void finish_refresh(App& app, const StatusResult& result) {
  struct ClearBusy {
    App& app;
    ~ClearBusy() { app.refresh_busy.store(false, std::memory_order_release); }
  };
  {
    ClearBusy clear{app};
    build_status_menu(app, result);
  }
  if (app.poll_pending.exchange(false, std::memory_order_acq_rel)) refresh_status(app, true);
}

void refresh_worker(App& app, bool poll) {
  if (poll) {
    // The run's own output goes to the app's streams; only how it ended is
    // known here. A run ended because the app is ending is not news.
    if (std::optional<std::string> failure = run_collector_passthrough({"run"});
        failure && !current_run_stopped()) {
      app.desktop.notify(kNotificationTitle, poll_failure_message(*failure), nullptr);
    }
  }
  StatusResult result = probe_status();
  // When the main loop has ended the result is dropped with the task.
  app.desktop.run_on_main([&app, result = std::move(result)] { finish_refresh(app, result); });
}

// Sleeps for the whole period, going on after a signal cuts it short.
void sleep_seconds(unsigned seconds) {
  timespec remaining{static_cast<time_t>(seconds), 0};
  while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
  }
}

}  // namespace

std::string poll_failure_message(const std::string& reason) { return "Polling your vendors failed: " + reason; }

void refresh_status(App& app, bool poll, bool timed) {
  if (app.refresh_busy.exchange(true, std::memory_order_acq_rel)) {
    // Only a poll is remembered, and only once: it runs when this refresh
    // ends. Other requests would read the status this one is reading.
    if (poll) app.poll_pending.store(true, std::memory_order_release);
    return;
  }
  if (!timed || app.desktop.placeholder_on_timed_refresh()) {
    show_busy_menu(app, poll ? "Polling vendors…" : "Refreshing…");
  }
  try {
    std::thread(refresh_worker, std::ref(app), poll).detach();
  } catch (const std::system_error&) {
    // No thread could be started: nothing will clear the flag for us. Show
    // the failure so the user sees why the menu does not update, and accept
    // the next request.
    build_status_menu(app, Failure{"Could not start a refresh: the system is out of threads."});
    app.refresh_busy.store(false, std::memory_order_release);
  }
}

RefreshPeriod refresh_period(const char* value) {
  if (value == nullptr) return {};
  const std::optional<unsigned> seconds = whole_number_within(value, 1, 3600);
  if (!seconds) {
    return {60, std::string(kRefreshSecondsVariable) + " must be a whole number of seconds from 1 to 3600; " +
                    "refreshing every 60 seconds"};
  }
  return {*seconds, std::nullopt};
}

void start_refresh_timer(App& app, unsigned period_seconds) {
  std::thread([&app, period_seconds] {
    for (;;) {
      sleep_seconds(period_seconds);
      app.desktop.run_on_main([&app] { refresh_status(app, false, true); });
    }
  }).detach();
}

}  // namespace kestrove
