#include "pairing/pairing.h"

#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/platform_words.h"
#include "base/process.h"
#include "base/text.h"
#include "collector/runner.h"
#include "pairing/autostart.h"
#include "pairing/collector_update.h"
#include "pairing/config_file.h"
#include "pairing/install.h"
#include "pairing/keychain.h"
#include "pairing/keyring_problem.h"
#include "app/app.h"

namespace kestrove {
namespace {

std::string normalise_address(const std::string& typed) {
  std::string address = trim_white_space(typed);
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

// {"serverUrl":...,"token":...} in this order, compact, no final line feed.
std::string pair_request(const std::string& address, const std::string& token) {
  nlohmann::ordered_json request = nlohmann::ordered_json::object();
  request["serverUrl"] = address;
  request["token"] = token;
  // Invalid UTF-8 (which the page cannot send) is replaced, not thrown on.
  return request.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Undoes the token's save after a later step failed: the value read before
// it, or no item when there was none. A value that could not be read (the
// store failed otherwise) cannot be put back; the new one then stays.
void put_token_back(SecretStore& store, const SecretStore::ReadResult& before) {
  if (before.status.ok()) {
    keychain_write(store, kCollectorTokenService, before.secret);
  } else if (before.status.code == kSecretStatusNotFound) {
    store.remove(kCollectorTokenService, kCollectorAccount);
  }
}

}  // namespace

std::string autostart_failure_notice(const std::string& failure) {
  return "Kestrove will not start by itself when you log in. " + failure;
}

Result<nlohmann::json> pair_collector(SecretStore& store, const std::string& server_url,
                                      const std::string& token, const AutostartFailed& autostart_failed) {
  const std::string address = normalise_address(server_url);
  const std::string secret = trim_white_space(token);
  if (address.empty() || secret.empty()) {
    return Failure{"The website URL and collector token are required."};
  }

  StatusResult answer = run_collector({"pair-check"}, pair_request(address, secret));
  if (!answer.ok()) return answer;
  const nlohmann::json& confirmed = answer.value();
  if (!confirmed.is_object() || !confirmed.contains("serverUrl") || !confirmed["serverUrl"].is_string()) {
    return Failure{"The collector did not return a website URL."};
  }

  // A pairing that was stopped meanwhile (its window closed, a newer one
  // began) saves nothing. Pairings save, install and put back one at a
  // time, so a newer one's values are never overwritten by an older one
  // that was still current when it began to save, nor by its putting back.
  static std::mutex saving_mutex;
  std::unique_lock<std::mutex> saving(saving_mutex);
  if (current_run_stopped()) return Failure{kRunStoppedText};

  // What a failure from here on puts back, so that a failed pairing leaves
  // the computer as it was.
  const SecretStore::ReadResult token_before = keychain_read(store, kCollectorTokenService, kCollectorAccount);
  if (SecretStatus saved = keychain_write(store, kCollectorTokenService, secret); !saved.ok()) {
    return Failure{save_failure_text(platform_words().collector_token_not_saved, saved)};
  }
  const ConfigSnapshot config_before = snapshot_config();
  if (Status written = write_config(confirmed["serverUrl"].get<std::string>()); !written.ok()) {
    put_token_back(store, token_before);
    return Failure{written.failure()};
  }
  if (Status installed = install_collector(); !installed.ok()) {
    restore_config(config_before);
    put_token_back(store, token_before);
    return Failure{installed.failure()};
  }
  saving.unlock();
  // Paired: start with the user's session from now on. An entry that cannot
  // be made leaves the pairing as it is; the user is told why, and can still
  // add the app to the session's start-up programs by hand.
  if (Status started = enable_autostart(); !started.ok() && autostart_failed) {
    autostart_failed(autostart_failure_notice(started.failure()));
  }
  return run_collector({"status", "--json"});
}

bool pairing_missing(SecretStore& store) { return check_pairing(store).missing; }

PairingCheck check_pairing(SecretStore& store) {
  // Both checks run whatever the first one answers.
  const TokenCheck token = check_collector_token(store);
  const ConfigCheck config = check_config();
  PairingCheck check;
  check.missing = !token.present || !config.present;
  if (token.unusable) check.keyring_notice = keyring_notice(*token.unusable);
  check.config_notice = config.damaged;
  return check;
}

std::optional<std::string> current_keyring_notice(App& app) {
  if (std::optional<std::string> kept = app.keyring_notice.with_lock([](std::optional<std::string>& notice) {
        return std::exchange(notice, std::nullopt);
      })) {
    return kept;
  }
  // Whether the item can be found is question enough: no value is read.
  return keyring_notice(app.secrets.find(kCollectorTokenService, kCollectorAccount));
}

std::optional<std::string> current_settings_notice() { return check_config().damaged; }

void startup_pairing_check(App& app) {
  // The secret store may wait for the user to unlock it: the main loop goes
  // on serving the tray meanwhile. The answer always comes back to the main
  // thread, which opens the window when the check says so.
  auto check = [&app] {
    const PairingCheck result = check_pairing(app.secrets);
    if (result.keyring_notice) {
      std::fprintf(stderr, "kestrove: %s\n", result.keyring_notice->c_str());
      app.keyring_notice.set(result.keyring_notice);
    }
    if (result.config_notice) std::fprintf(stderr, "kestrove: %s\n", result.config_notice->c_str());
    // Paired: the window stays shut, and this worker may take its time.
    if (!result.missing) update_installed_collector_at_start(app);
    app.desktop.run_on_main([&app, missing = result.missing] {
      if (missing) app.desktop.show_setup_window();
    });
  };
  try {
    std::thread(check).detach();
  } catch (const std::system_error&) {
    // No thread to be had: check here rather than not at all.
    check();
  }
}

}  // namespace kestrove
