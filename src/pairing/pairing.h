// Pairing this computer with the dashboard, and the start-up check for it.
#pragma once

#include <functional>
#include <optional>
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

// The same check, with the notice for a secret store that could not be used
// (none on this desktop, refused, locked: keyring_problem.h). Pairing then
// counts as missing, as for any failure, but it is not known to be. A
// settings file that exists but cannot be read counts as missing too, with
// its own notice (config_file.h: damaged_config_notice).
struct PairingCheck {
  bool missing = false;
  std::optional<std::string> keyring_notice;
  std::optional<std::string> config_notice;
};
PairingCheck check_pairing(SecretStore& store);

// Main thread, at start: runs check_pairing on a worker thread and then, on
// the main thread, opens the setup window when pairing is missing. A
// keyring notice goes to standard error and is kept for the page
// (App::keyring_notice); a settings-file notice goes to standard error (the
// page asks for it afresh: current_settings_notice). On a paired computer
// the same worker then brings the installed collector up to date
// (collector_update.h). Never fails; returns at once.
void startup_pairing_check(App& app);

// The keyring notice for the setup page (the keyring_notice command): the
// one the start-up check kept, once, so that a store that just refused is
// not asked again at once; otherwise that of a fresh look for the collector
// token (its presence, not its value). Nothing when the store answers. Blocks; any thread.
std::optional<std::string> current_keyring_notice(App& app);

// The settings-file notice for the setup page (the settings_notice command):
// that of the current file as it is now, so a pairing that replaced it takes
// the notice away. Nothing when it reads, or is absent. Blocks; any thread.
std::optional<std::string> current_settings_notice();

}  // namespace kestrove
