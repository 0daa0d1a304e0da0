// Pairing this computer with the dashboard, and the start-up check for it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace kestrove {

class SecretStore;
struct App;

// The body of the pair_collector command: pair-check, save the token, write
// the configuration file, install the collector, then answer `status --json`.
// Blocks: runs on a command worker.
Result<nlohmann::json> pair_collector(SecretStore& store, const std::string& server_url,
                                      const std::string& token);

// Main thread, at start: opens the setup window when no collector token or no
// configuration file is found. Never fails, shows no error.
void startup_pairing_check(App& app);

}  // namespace kestrove
