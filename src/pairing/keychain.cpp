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
    // Only whether the item exists, never its value: a store may ask the
    // user before it hands a value out. Any failure, whatever its cause,
    // counts as absent.
    if (store.find(name.service, name.account).ok()) return true;
  }
  return false;
}

}  // namespace kestrove
