#include "pairing/keychain.h"

#include <array>

namespace kestrove {

SecretStatus keychain_write(SecretStore& store, const std::string& service, const std::string& secret) {
  return store.write(service, kCollectorAccount, secret);
}

SecretStore::ReadResult keychain_read(SecretStore& store, const std::string& service,
                                      const std::string& account) {
  return store.read(service, account);
}

std::string keychain_error_text(const SecretStatus& status) {
  if (!status.message.empty()) return status.message;
  return "error code " + std::to_string(status.code);
}

bool collector_token_present(SecretStore& store) {
  struct Name {
    const char* service;
    const char* account;
  };
  static constexpr std::array<Name, 4> kNames = {{
      {kCollectorTokenService, kCollectorAccount},
      {kLegacyCollectorTokenService, kCollectorAccount},
      {kCollectorTokenService, kLegacyCollectorAccount},
      {kLegacyCollectorTokenService, kLegacyCollectorAccount},
  }};
  for (const Name& name : kNames) {
    // Any failure, whatever its cause, counts as absent.
    if (keychain_read(store, name.service, name.account).status.ok()) return true;
  }
  return false;
}

}  // namespace kestrove
