// The Keychain store against the user's real keychain. Runs only when
// KESTROVE_KEYCHAIN_TEST_SERVICE names a service of its own (the macOS
// workflow sets a unique one and deletes the item afterwards).
#include "platform/macos/keychain_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kestrove {
namespace {

TEST(KeychainStoreMacos, RoundTripInTheUsersKeychain) {
  const char* variable = std::getenv("KESTROVE_KEYCHAIN_TEST_SERVICE");
  if (variable == nullptr || *variable == '\0') GTEST_SKIP() << "KESTROVE_KEYCHAIN_TEST_SERVICE is not set";
  const std::string service = variable;
  const std::string account = "kestrove-collector";
  KeychainStore store;

  const SecretStatus added = store.write(service, account, "first");
  ASSERT_TRUE(added.ok()) << added.code << " " << added.message;
  const SecretStatus replaced = store.write(service, account, "second \xe2\x82\xac");
  ASSERT_TRUE(replaced.ok()) << replaced.code << " " << replaced.message;

  const SecretStatus found = store.find(service, account);
  EXPECT_TRUE(found.ok()) << found.code << " " << found.message;
  const SecretStore::ReadResult read = store.read(service, account);
  EXPECT_TRUE(read.status.ok()) << read.status.code << " " << read.status.message;
  EXPECT_EQ(read.secret, "second \xe2\x82\xac");

  // Absent items: errSecItemNotFound, with the system's text.
  const SecretStatus missing = store.find(service + "-missing", account);
  EXPECT_EQ(missing.code, kSecretStatusNotFound);
  EXPECT_FALSE(missing.message.empty());
  EXPECT_EQ(store.find(service, "kestrove-other").code, kSecretStatusNotFound);
  EXPECT_EQ(store.read(service + "-missing", account).status.code, kSecretStatusNotFound);
  // A name that is not UTF-8 is refused before the Keychain is asked.
  EXPECT_EQ(store.find("\xff", account).code, kSecretStatusParam);
}

}  // namespace
}  // namespace kestrove
