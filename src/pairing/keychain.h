// The credential store as the app uses it: every item it writes has the
// account "kestrove-collector"; the service names the secret.
#pragma once

#include <string>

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

// True when the collector token exists under any of its four names (current
// and legacy service and account, in a fixed order), asked with
// SecretStore::find: the token's value is not read. Never fails.
bool collector_token_present(SecretStore& store);

}  // namespace kestrove
