#include "pairing/keychain.h"

#include <gtest/gtest.h>

#include "platform/fake/memory_secret_store.h"

namespace kestrove {
namespace {

using Calls = std::vector<std::pair<std::string, std::string>>;

// The (service, account) pairs of the recorded calls of one kind.
Calls calls_of(const MemorySecretStore& store, const std::string& op) {
  Calls out;
  for (const auto& call : store.calls()) {
    if (call.op == op) out.emplace_back(call.service, call.account);
  }
  return out;
}

const Calls kLookupOrder = {
    {"KESTROVE_COLLECTOR_TOKEN", "kestrove-collector"},
    {"VARNEL_COLLECTOR_TOKEN", "kestrove-collector"},
    {"KESTROVE_COLLECTOR_TOKEN", "varnel-collector"},
    {"VARNEL_COLLECTOR_TOKEN", "varnel-collector"},
};

TEST(Keychain, WriteAddsOrReplacesUnderTheCollectorAccount) {
  MemorySecretStore store;
  ASSERT_TRUE(keychain_write(store, "KESTROVE_COLLECTOR_TOKEN", "first").ok());
  ASSERT_TRUE(keychain_write(store, "KESTROVE_COLLECTOR_TOKEN", "second").ok());
  ASSERT_TRUE(keychain_write(store, "CORVID_API_KEY", "vendor").ok());

  const std::map<std::pair<std::string, std::string>, std::string> expected = {
      {{"KESTROVE_COLLECTOR_TOKEN", "kestrove-collector"}, "second"},
      {{"CORVID_API_KEY", "kestrove-collector"}, "vendor"},
  };
  EXPECT_EQ(store.items(), expected);
  const auto read = keychain_read(store, "KESTROVE_COLLECTOR_TOKEN", "kestrove-collector");
  EXPECT_TRUE(read.status.ok());
  EXPECT_EQ(read.secret, "second");
}

TEST(Keychain, WriteFailureIsTheStoresStatus) {
  MemorySecretStore store;
  store.fail_writes({-25308, "User interaction is not allowed.", {}});
  const SecretStatus status = keychain_write(store, "KESTROVE_COLLECTOR_TOKEN", "t");
  EXPECT_EQ(status.code, -25308);
  EXPECT_EQ(keychain_error_text(status), "User interaction is not allowed.");
}

TEST(Keychain, ErrorTextFallsBackToTheCode) {
  EXPECT_EQ(keychain_error_text({7, "", {}}), "error code 7");
  EXPECT_EQ(keychain_error_text({-25300, "", {}}), "error code -25300");
  EXPECT_EQ(keychain_error_text({2, "The name org.freedesktop.secrets was not provided", {}}),
            "The name org.freedesktop.secrets was not provided");
}

TEST(CollectorTokenPresent, LooksUpTheFourNamesInOrderUntilOneIsFound) {
  for (size_t found = 0; found < kLookupOrder.size(); ++found) {
    const auto& [service, account] = kLookupOrder[found];
    SCOPED_TRACE(service + " / " + account);
    MemorySecretStore store;
    // Seeded directly, as another program would have left it.
    ASSERT_TRUE(store.write(service, account, "token").ok());
    EXPECT_TRUE(collector_token_present(store));
    EXPECT_EQ(calls_of(store, "find"), Calls(kLookupOrder.begin(), kLookupOrder.begin() + found + 1));
    EXPECT_TRUE(calls_of(store, "read").empty());  // the value itself is never asked for
    EXPECT_EQ(calls_of(store, "write").size(), 1u);  // only the seeding: legacy items stay as they are
  }
}

TEST(CollectorTokenPresent, EmptyValueCountsAsPresent) {
  MemorySecretStore store;
  ASSERT_TRUE(keychain_write(store, "KESTROVE_COLLECTOR_TOKEN", "").ok());
  EXPECT_TRUE(collector_token_present(store));
}

TEST(CollectorTokenPresent, AllFourLookUpsWhenNoneIsFound) {
  MemorySecretStore missing;
  EXPECT_FALSE(collector_token_present(missing));
  EXPECT_EQ(calls_of(missing, "find"), kLookupOrder);

  MemorySecretStore refusing;
  ASSERT_TRUE(keychain_write(refusing, "KESTROVE_COLLECTOR_TOKEN", "token").ok());
  refusing.fail_reads({-25308, "User interaction is not allowed.", {}});
  EXPECT_FALSE(collector_token_present(refusing));
  EXPECT_EQ(calls_of(refusing, "find"), kLookupOrder);

  MemorySecretStore other_items;
  ASSERT_TRUE(keychain_write(other_items, "CORVID_API_KEY", "vendor").ok());
  EXPECT_FALSE(collector_token_present(other_items));
}

}  // namespace
}  // namespace kestrove
