#include "pairing/keychain.h"

#include <array>

#include "pairing/keyring_problem.h"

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

std::string save_failure_text(std::string_view prefix, const SecretStatus& status) {
  std::string text = std::string(prefix) + keychain_error_text(status);
  if (std::optional<std::string> notice = keyring_advice(status)) text += "\n" + *notice;
  return text;
}

bool collector_token_present(SecretStore& store) { return check_collector_token(store).present; }

TokenCheck check_collector_token(SecretStore& store) {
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
  TokenCheck check;
  for (const Name& name : kNames) {
    // Only whether the item exists, never its value: a store may ask the
    // user before it hands a value out. Any failure, whatever its cause,
    // counts as absent.
    const SecretStatus status = store.find(name.service, name.account);
    if (status.ok()) {
      check.present = true;
      return check;
    }
    if (keyring_problem(status) != KeyringProblem::kNone) {
      // The store as a whole said no: the other names would only ask it
      // (and its unlock prompt) again.
      check.unusable = status;
      return check;
    }
  }
  return check;
}

}  // namespace kestrove
