// The Secret Service backend against a real gnome-keyring on a private bus.
// Run through with-keyring.sh (ctest does); run directly, every test skips so
// the user's own keyring is never touched.
#include "platform/gtk/libsecret_store.h"
#include "pairing/keyring_problem.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kestrove {
namespace {

constexpr const char* kAccount = "kestrove-collector";

bool bus_is(const char* mode) {
  const char* bus = std::getenv("KESTROVE_TEST_BUS");
  return bus != nullptr && std::string(bus) == mode;
}

// Standard output of a shell command made of fixed test strings.
std::string shell_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, count);
  ::pclose(pipe);
  return out;
}

// How many items secret-tool finds with these attributes (any schema).
int items_with(const std::string& service) {
  const std::string listing = shell_output("secret-tool search --all service '" + service +
                                           "' account " + kAccount + " 2>/dev/null");
  int items = 0;
  for (size_t at = listing.find("secret = "); at != std::string::npos;
       at = listing.find("secret = ", at + 1)) {
    ++items;
  }
  return items;
}

class SecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus_is("keyring")) GTEST_SKIP() << "needs with-keyring.sh";
  }
  LibsecretStore store_;
};

TEST_F(SecretService, WrittenValueReadsBack) {
  ASSERT_TRUE(store_.write("WRITE_READ", kAccount, "token-1").ok());
  const auto read = store_.read("WRITE_READ", kAccount);
  ASSERT_TRUE(read.status.ok()) << read.status.message;
  EXPECT_EQ(read.secret, "token-1");
}

TEST_F(SecretService, SecondWriteReplacesTheValueInOneItem) {
  ASSERT_TRUE(store_.write("REPLACE", kAccount, "first").ok());
  const SecretStatus second = store_.write("REPLACE", kAccount, "second");
  ASSERT_TRUE(second.ok()) << second.message;
  EXPECT_EQ(store_.read("REPLACE", kAccount).secret, "second");
  EXPECT_EQ(items_with("REPLACE"), 1);
}

TEST_F(SecretService, ItemStoredByAnotherToolIsFoundAndReplaced) {
  ASSERT_EQ(std::system("printf %s old | secret-tool store --label=other service OTHER_TOOL account "
                        "kestrove-collector"),
            0);
  EXPECT_EQ(store_.read("OTHER_TOOL", kAccount).secret, "old");
  ASSERT_TRUE(store_.write("OTHER_TOOL", kAccount, "new").ok());
  EXPECT_EQ(store_.read("OTHER_TOOL", kAccount).secret, "new");
  EXPECT_EQ(items_with("OTHER_TOOL"), 1);
}

// What a failed pairing does to a token it saved where there was none.
TEST_F(SecretService, RemovedItemsAreGoneAndRemovingNothingSucceeds) {
  ASSERT_TRUE(store_.write("REMOVE", kAccount, "made").ok());
  ASSERT_TRUE(store_.write("REMOVE", "another-account", "kept").ok());
  const SecretStatus removed = store_.remove("REMOVE", kAccount);
  ASSERT_TRUE(removed.ok()) << removed.message;
  EXPECT_EQ(store_.read("REMOVE", kAccount).status.code, kSecretStatusNotFound);
  EXPECT_EQ(items_with("REMOVE"), 0);
  EXPECT_EQ(store_.read("REMOVE", "another-account").secret, "kept");
  const SecretStatus again = store_.remove("REMOVE", kAccount);
  EXPECT_TRUE(again.ok()) << again.message;
}

TEST_F(SecretService, OtherToolsFindTheItem) {
  ASSERT_TRUE(store_.write("LOOKUP", kAccount, "visible").ok());
  EXPECT_EQ(shell_output("secret-tool lookup service LOOKUP account kestrove-collector"), "visible");
}

TEST_F(SecretService, EmptyValueIsPresent) {
  ASSERT_TRUE(store_.write("EMPTY", kAccount, "").ok());
  const auto read = store_.read("EMPTY", kAccount);
  EXPECT_TRUE(read.status.ok()) << read.status.message;
  EXPECT_EQ(read.secret, "");
}

TEST_F(SecretService, MissingItemIsNotFound) {
  const auto read = store_.read("NEVER_WRITTEN", kAccount);
  EXPECT_EQ(read.status.code, kSecretStatusNotFound);
  EXPECT_EQ(keyring_problem(read.status), KeyringProblem::kNone);
  EXPECT_EQ(read.secret, "");
}

TEST_F(SecretService, AccountIsPartOfTheIdentity) {
  ASSERT_TRUE(store_.write("SHARED_SERVICE", "kestrove-collector", "current").ok());
  ASSERT_TRUE(store_.write("SHARED_SERVICE", "varnel-collector", "legacy").ok());
  EXPECT_EQ(store_.read("SHARED_SERVICE", "kestrove-collector").secret, "current");
  EXPECT_EQ(store_.read("SHARED_SERVICE", "varnel-collector").secret, "legacy");
}

TEST_F(SecretService, ValuesAreKeptByteForByte) {
  const std::string bytes("a\0b\xff\n \xc3\xa9", 8);
  ASSERT_TRUE(store_.write("BINARY", kAccount, bytes).ok());
  EXPECT_EQ(store_.read("BINARY", kAccount).secret, bytes);
}

TEST_F(SecretService, CallsFromSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<SecretStatus> outcomes(4);
  for (size_t i = 0; i < outcomes.size(); ++i) {
    threads.emplace_back([this, i, &outcomes] {
      outcomes[i] = store_.write("THREAD_" + std::to_string(i), kAccount, "value " + std::to_string(i));
    });
  }
  for (auto& thread : threads) thread.join();
  for (size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_TRUE(outcomes[i].ok()) << outcomes[i].message;
    EXPECT_EQ(store_.read("THREAD_" + std::to_string(i), kAccount).secret, "value " + std::to_string(i));
  }
}

// A keyring whose collection is locked and cannot be unlocked here (no
// display for its prompt, as when the user dismisses it): a read is not
// "not found", which the start-up check would take for an unpaired
// computer, but a locked store. It locks the session's collection for
// good, so it runs in a session of its own.
TEST(LockedKeyring, AReadSaysLockedRatherThanNotFound) {
  if (!bus_is("keyring") || std::getenv("KESTROVE_TEST_LOCK") == nullptr) {
    GTEST_SKIP() << "needs with-keyring.sh and KESTROVE_TEST_LOCK=1";
  }
  LibsecretStore store;
  ASSERT_TRUE(store.write("LOCKED", kAccount, "kept").ok());
  ASSERT_EQ(std::system("gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
                        "--method org.freedesktop.Secret.Service.Lock "
                        "\"['/org/freedesktop/secrets/collection/login']\" >/dev/null"),
            0);
  const auto read = store.read("LOCKED", kAccount);
  EXPECT_NE(read.status.code, kSecretStatusNotFound) << read.status.message;
  EXPECT_EQ(keyring_problem(read.status), KeyringProblem::kLocked) << read.status.domain << " " << read.status.code;
  EXPECT_EQ(read.secret, "");
}

// On a bus with no secret service: every call fails with the bus's message,
// and a read is a failure, not "not found": one that says no keyring can be
// used on this desktop.
TEST(NoSecretService, CallsFailWithTheServiceMessage) {
  if (!bus_is("empty")) GTEST_SKIP() << "needs with-keyring.sh --no-secret-service";
  LibsecretStore store;
  const char* expected = "The name org.freedesktop.secrets was not provided by any .service files";

  const SecretStatus written = store.write("ANY", kAccount, "secret");
  EXPECT_NE(written.code, 0);
  EXPECT_EQ(written.message, expected);
  EXPECT_EQ(keyring_problem(written), KeyringProblem::kMissing);

  const auto read = store.read("ANY", kAccount);
  EXPECT_NE(read.status.code, 0);
  EXPECT_NE(read.status.code, kSecretStatusNotFound);
  EXPECT_EQ(read.status.message, expected);
  EXPECT_EQ(keyring_problem(read.status), KeyringProblem::kMissing);
}

}  // namespace
}  // namespace kestrove
