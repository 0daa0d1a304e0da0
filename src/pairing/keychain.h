// The credential store as the app uses it: every item it writes has the
// account "kestrove-collector"; the service names the secret.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/secret_store.h"

namespace kestrove {

inline constexpr const char* kCollectorAccount = "kestrove-collector";
inline constexpr const char* kCollectorTokenService = "KESTROVE_COLLECTOR_TOKEN";
inline constexpr const char* kLegacyCollectorAccount = "varnel-collector";
inline constexpr const char* kLegacyCollectorTokenService = "VARNEL_COLLECTOR_TOKEN";

// Adds or replaces the item (service, "kestrove-collector").
SecretStatus keychain_write(SecretStore& store, const std::string& service, const std::string& secret);

// The item's bytes, or a failure status.
SecretStore::ReadResult keychain_read(SecretStore& store, const std::string& service,
                                      const std::string& account);

// The store's own text for a failed status, or "error code N" when it gave none.
std::string keychain_error_text(const SecretStatus& status);

// The failure of a save: `prefix` and keychain_error_text, then, when the
// store cannot be used at all, the notice that says what to do.
std::string save_failure_text(std::string_view prefix, const SecretStatus& status);

// True when the collector token exists under any of its four names (current
// and legacy service and account, in a fixed order), asked with
// SecretStore::find: the token's value is not read. Never fails.
bool collector_token_present(SecretStore& store);

// The same look-ups, and the failure among them that says the store cannot
// be used at all (keyring_problem.h): it counts as absent like any other,
// but ends the look-ups (the next ones would ask the store, and the user its
// unlock prompt, again) and is worth telling the user about.
struct TokenCheck {
  bool present = false;
  std::optional<SecretStatus> unusable;
};
TokenCheck check_collector_token(SecretStore& store);

}  // namespace kestrove
