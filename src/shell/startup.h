// The start-up hook: run once on the main thread when the main loop is ready.
#pragma once

#include <optional>
#include <string>

namespace kestrove {

struct App;

// Makes the app tray-only with the status-bar icon and its empty menu, opens
// the setup window when this computer is not paired, starts the first refresh
// and the refresh timer. Answers a failure text when the icon cannot be made;
// start-up must then be aborted.
std::optional<std::string> run_startup_hook(App& app);

// Queues run_startup_hook for the main loop, to run once it is ready; a
// failure ends the process with "Failed to setup app: " and its text.
void queue_startup_hook(App& app);

}  // namespace kestrove
