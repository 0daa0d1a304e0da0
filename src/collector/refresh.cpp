#include "collector/refresh.h"

#include <cerrno>
#include <ctime>
#include <string>
#include <system_error>
#include <thread>

#include "collector/status_menu.h"
#include "app/app.h"

namespace kestrove {
namespace {

void refresh_worker(App& app, bool poll) {
  if (poll) run_collector_passthrough({"run"});
  StatusResult result = probe_status();
  // When the main loop has ended the result is dropped with the task.
  app.desktop.run_on_main([&app, result = std::move(result)] {
    build_status_menu(app, result);
    app.refresh_busy.store(false, std::memory_order_release);
  });
}

// Sleeps for the whole period, going on after a signal cuts it short.
void sleep_seconds(unsigned seconds) {
  timespec remaining{static_cast<time_t>(seconds), 0};
  while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
  }
}

}  // namespace

void refresh_status(App& app, bool poll, bool timed) {
  if (app.refresh_busy.exchange(true, std::memory_order_acq_rel)) return;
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
  const std::string text = value;
  unsigned long seconds = 0;
  bool whole = !text.empty() && text.size() <= 4;
  for (char c : text) {
    if (c < '0' || c > '9') whole = false;
  }
  if (whole) seconds = std::stoul(text);
  if (!whole || seconds < 1 || seconds > 3600) {
    return {60, std::string(kRefreshSecondsVariable) + " must be a whole number of seconds from 1 to 3600; " +
                    "refreshing every 60 seconds"};
  }
  return {static_cast<unsigned>(seconds), std::nullopt};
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
