// The secret store on Linux: the freedesktop Secret Service (for example
// gnome-keyring or KWallet) through libsecret.
//
// Items carry the schema "com.plovenik.kestrove.Secret" with two string
// attributes, "service" and "account". Look-ups ignore the schema name, so an
// item with the same two attributes stored by another tool (such as
// `secret-tool store service S account kestrove-collector`) is found, and a
// write gives it the new value instead of adding a second item. New items go
// to the default collection, labelled "Kestrove: <service>". Nothing is ever
// kept in a file of ours: without a secret service every call fails with the
// service's own message.
//
// Thread rule: the calls are libsecret's synchronous ones, each with its own
// main context, so they may be made from any thread, several at once.
#pragma once

#include "desktop/secret_store.h"

namespace kestrove {

inline constexpr const char* kSecretSchemaName = "com.plovenik.kestrove.Secret";

class LibsecretStore : public SecretStore {
 public:
  SecretStatus write(const std::string& service, const std::string& account,
                     const std::string& secret) override;
  ReadResult read(const std::string& service, const std::string& account) override;
  // Every item with the two attributes, whatever its schema.
  SecretStatus remove(const std::string& service, const std::string& account) override;
};

}  // namespace kestrove
