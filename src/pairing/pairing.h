// Pairing this computer with the dashboard, and the start-up check for it.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace kestrove {

class SecretStore;
struct App;

// Told, with autostart_failure_notice's text, that the app will not start at
// login. Called on the pairing's thread.
using AutostartFailed = std::function<void(const std::string& notice)>;

// The body of the pair_collector command: pair-check, save the token, write
// the configuration file, install the collector, make the app start at login
// (enable_autostart; its failure is not the pairing's, and goes to
// `autostart_failed`), then answer `status --json`.
// Blocks: runs on a command worker.
Result<nlohmann::json> pair_collector(SecretStore& store, const std::string& server_url,
                                      const std::string& token, const AutostartFailed& autostart_failed = {});

// What the user is told when the app could not be made to start at login:
// "Kestrove will not start by itself when you log in. " and the failure text.
std::string autostart_failure_notice(const std::string& failure);

// True when no collector token or no configuration file is found (both are
// looked for). Blocks on the secret store; any thread. Never fails.
bool pairing_missing(SecretStore& store);

// Main thread, at start: runs pairing_missing on a worker thread and then,
// on the main thread, opens the setup window when pairing is missing. Never
// fails, shows no error; returns at once.
void startup_pairing_check(App& app);

}  // namespace kestrove
