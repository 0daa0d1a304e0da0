#include "shell/startup.h"

#include <cstdio>
#include <cstdlib>

#include "collector/refresh.h"
#include "collector/runner.h"
#include "pairing/pairing.h"
#include "app/app.h"
#include "shell/menu_actions.h"
#include "shell/process_start.h"

namespace kestrove {

std::optional<std::string> run_startup_hook(App& app) {
  if (auto failure = app.desktop.create_tray_icon(
          kTrayIconId, [&app](const std::string& item_id) { handle_menu_action(app, item_id); })) {
    return failure;
  }
  startup_pairing_check(app);
  refresh_status(app, false);
  const RefreshPeriod period = refresh_period(std::getenv(kRefreshSecondsVariable));
  if (period.problem) std::fprintf(stderr, "kestrove: %s\n", period.problem->c_str());
  // Read again by every run; a value it cannot take is named once, here.
  const CollectorTimeLimits limits = collector_time_limits(std::getenv(kCollectorTimeoutVariable));
  if (limits.problem) std::fprintf(stderr, "kestrove: %s\n", limits.problem->c_str());
  start_refresh_timer(app, period.seconds);
  return std::nullopt;
}

void queue_startup_hook(App& app) {
  app.desktop.run_on_main([&app] {
    if (auto failure = run_startup_hook(app)) end_abnormally("Failed to setup app", failure->c_str());
  });
}

}  // namespace kestrove
