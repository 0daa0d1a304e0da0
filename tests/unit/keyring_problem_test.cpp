#include "pairing/keyring_problem.h"

#include <string>

#include <gtest/gtest.h>

#include "base/platform_words.h"
#include "pairing/keychain.h"

namespace kestrove {
namespace {

constexpr const char* kNoService = "The name org.freedesktop.secrets was not provided by any .service files";

TEST(KeyringProblem, ReadByDomainAndCode) {
  struct Case {
    const char* name;
    SecretStatus status;
    KeyringProblem problem;
  };
  using enum KeyringProblem;
  const Case cases[] = {
      {"success", {}, kNone},
      {"no service owns the name", {2, kNoService, "g-dbus-error-quark"}, kMissing},
      {"name has no owner", {3, "", "g-dbus-error-quark"}, kMissing},
      {"no session bus", {11, "", "g-dbus-error-quark"}, kMissing},
      {"the keyring could not be started", {25, "Process exited with status 1", "g-dbus-error-quark"}, kMissing},
      {"the last spawn failure", {34, "", "g-dbus-error-quark"}, kMissing},
      {"no bus socket", {1, "Could not connect: No such file or directory", "g-io-error-quark"}, kMissing},
      {"bus connection refused", {39, "", "g-io-error-quark"}, kMissing},
      {"access denied", {9, "Access denied", "g-dbus-error-quark"}, kRefused},
      {"a dismissed prompt", {19, "Operation was cancelled", "g-io-error-quark"}, kRefused},
      {"locked collection", {2, "Cannot create an item in a locked collection", "secret-error"}, kLocked},
      // Errors that say nothing about the store as a whole.
      {"item not found", {kSecretStatusNotFound, "No matching secret was found.", {}}, kNone},
      {"a D-Bus failure of no known kind", {kSecretStatusFailed, "Failed", "g-dbus-error-quark"}, kNone},
      {"a timeout", {24, "Timeout was reached", "g-io-error-quark"}, kNone},
      {"invalid data on the bus", {42, "", "g-io-error-quark"}, kNone},
      {"another secret error", {3, "No such object", "secret-error"}, kNone},
      {"the same code in another domain", {2, "", "OSStatus"}, kNone},
      {"a Keychain status", {-25308, "User interaction is not allowed.", "OSStatus"}, kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyring_problem(c.status), c.problem) << c.name;
  }
}

TEST(KeyringProblem, NoticeSaysWhatIsWrongWhatToDoAndWhatTheStoreSaid) {
  const PlatformWords& words = platform_words();
  const SecretStatus missing{2, kNoService, "g-dbus-error-quark"};
  EXPECT_EQ(keyring_notice(missing), std::string(words.keyring_missing) + "\n" + std::string(words.keyring_said) + kNoService);
  EXPECT_EQ(keyring_notice({9, "", "g-dbus-error-quark"}), std::string(words.keyring_refused));
  EXPECT_EQ(keyring_advice({2, "locked", "secret-error"}), std::string(words.keyring_locked));
  EXPECT_EQ(keyring_notice({kSecretStatusNotFound, "No matching secret was found.", {}}), std::nullopt);
  EXPECT_EQ(keyring_advice({}), std::nullopt);
#if !defined(__APPLE__)
  EXPECT_EQ(std::string(words.keyring_missing).rfind("No keyring is available on this desktop", 0), 0u);
  for (const char* keyring : {"gnome-keyring", "KeePassXC", "KWallet"}) {
    EXPECT_NE(std::string(words.keyring_missing).find(keyring), std::string::npos) << keyring;
  }
#endif
}

TEST(KeyringProblem, ASaveThatFailsForTheStoreAsAWholeSaysWhatToDo) {
  const PlatformWords& words = platform_words();
  const std::string prefix(words.collector_token_not_saved);
  EXPECT_EQ(save_failure_text(prefix, {2, kNoService, "g-dbus-error-quark"}),
            prefix + kNoService + "\n" + std::string(words.keyring_missing));
  EXPECT_EQ(save_failure_text(prefix, {7, "", {}}), prefix + "error code 7");
  EXPECT_EQ(save_failure_text(prefix, {-25308, "User interaction is not allowed.", "OSStatus"}),
            prefix + "User interaction is not allowed.");
}

}  // namespace
}  // namespace kestrove
