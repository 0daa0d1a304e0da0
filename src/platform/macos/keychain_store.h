// The secret store on macOS: generic-password items of the user's default
// keychain, through the Security framework's SecItem calls. An item is
// identified by kSecAttrService and kSecAttrAccount and holds the secret's
// bytes under kSecValueData; nothing else is set (no label, access group,
// accessibility class or synchronisation), so items get the system's
// default access settings.
//
// Thread rule: every call blocks until the Keychain answers and may be made
// from any thread, several at once.
#pragma once

#include "desktop/secret_store.h"

namespace kestrove {

class KeychainStore : public SecretStore {
 public:
  // Adds the item; when it exists (errSecDuplicateItem), gives it the new
  // value and keeps its other attributes and access settings.
  SecretStatus write(const std::string& service, const std::string& account,
                     const std::string& secret) override;
  // The item's bytes; errSecParam (-50) when the answer is not data.
  ReadResult read(const std::string& service, const std::string& account) override;
  // SecItemDelete; errSecItemNotFound counts as success.
  SecretStatus remove(const std::string& service, const std::string& account) override;
  // Asks for the item's attributes only (kSecReturnAttributes, no data):
  // they are not encrypted, so no access decision is needed and the user is
  // never asked, also when the app's signature changed since the item was
  // made. errSecParam (-50) when the answer is not a dictionary.
  SecretStatus find(const std::string& service, const std::string& account) override;
};

}  // namespace kestrove
