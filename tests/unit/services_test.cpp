/*
 * Tests the service steps built on the collector. discover_service may pass a token on standard
 * input and save it in a secret store under the name the collector returns. configuration_document
 * builds the JSON given to configure, and configure_service runs configure, run and status in
 * order. FakeCollector writes one shell script that logs each call's arguments and standard input
 * into its folder before running that subcommand's Behaviour snippet, so tests can check the order
 * of calls and what each one received. MemorySecretStore keeps items in memory, records its calls
 * and can be told to fail writes.
 */
#include "services/services.h"

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/os_error.h"
#include "base/platform_words.h"
#include "pairing/keychain.h"
#include "platform/fake/memory_secret_store.h"
#include "unit/collector_fixture.h"
#include "unit/test_support.h"

namespace kestrove {
namespace {

using nlohmann::json;
using testing::CollectorVariables;
using testing::own_descriptor_identity;
using testing::parse_error_of;
using testing::read_file;
using testing::TempDir;

// What the fixture collector does for each subcommand (shell snippets).
struct Behaviour {
  // Each default answers its subcommand successfully; tests override only the snippet they need
  // with designated initialisers.
  std::string discover = R"(echo '{"identity":"me","secretName":"vendor.acme"}')";
  std::string configure = R"(echo '{"configured":true}')";
  std::string run = "echo 'first sync output'";
  std::string status = R"(echo '{"ok":true,"services":[]}')";
};

const json kStatus = {{"ok", true}, {"services", json::array()}};

// A collector that records, in its folder, every call's arguments ("calls",
// one line per call), what its standard input was ("stdin-target-<cmd>") and,
// when that was not the test's own standard input, the bytes it read there
// ("stdin-<cmd>"); then it does what `Behaviour` says.
class FakeCollector {
 public:
  // dir_ is declared first, so the folder exists before the script is written into it; variables_
  // then names that script as the collector.
  explicit FakeCollector(const Behaviour& behaviour)
      : program_(testing::write_script(dir_ / "collector", script(behaviour))), variables_(program_, std::nullopt) {}

  std::string calls() const { return read_file(dir_ / "calls").value_or(""); }
  // Empty when the script did not read its input, which happens when its standard input was the
  // test's own.
  std::optional<std::string> stdin_bytes(const std::string& command) const {
    return read_file(dir_ / ("stdin-" + command));
  }
  std::optional<std::string> stdin_target(const std::string& command) const {
    return read_file(dir_ / ("stdin-target-" + command));
  }

 private:
  // The test's standard input identity is baked in as own. The script reads its input into
  // stdin-<cmd> only when descriptor 0 differs from it. Each call appends one bracketed line to
  // calls, and the snippets are pasted into a shell case statement.
  std::string script(const Behaviour& b) const {
    return "d='" + dir_.path() + "'\n" + "own='" + own_descriptor_identity(0) + "'\n" +
           R"(printf '[%s]' "$@" >> "$d/calls"; echo >> "$d/calls"
)" + testing::probe() + R"( "$d/stdin-target-$1" id 0
in=$(cat "$d/stdin-target-$1")
if [ "$in" != "$own" ]; then cat > "$d/stdin-$1"; fi
case "$1" in
discover)
)" + b.discover + "\n;;\nconfigure)\n" +
           b.configure + "\n;;\nrun)\n" + b.run + "\n;;\nstatus)\n" + b.status + "\n;;\nesac\n";
  }

  TempDir dir_;
  std::string program_;
  CollectorVariables variables_;
};

// ---- discovery ----------------------------------------------------------------

TEST(DiscoverService, NoTokenWritesNothingSavesNothingAndPassesAnyAnswer) {
  // No token, an empty one, and tokens of only ASCII or Unicode white space all count as no token.
  for (const std::optional<std::string>& token :
       std::vector<std::optional<std::string>>{std::nullopt, "", " \n\t", "\xE3\x80\x80\xC2\xA0"}) {
    SCOPED_TRACE(token.value_or("(none)"));
    // With no token to save, even an answer that is not an object is passed back unchanged.
    FakeCollector collector({.discover = R"(echo '[1,"not an object"]')"});
    MemorySecretStore store;
    // The service id keeps its spaces on the way to the collector, as the calls line shows.
    Result<json> result = discover_service(store, " svc 1 ", token);
    ASSERT_TRUE(result.ok()) << result.failure();
    EXPECT_EQ(result.value(), json::array({1, "not an object"}));
    EXPECT_EQ(collector.calls(), "[discover][ svc 1 ]\n");
    // The collector's standard input is the app's own: no pipe, nothing written.
    EXPECT_EQ(collector.stdin_target("discover"), own_descriptor_identity(0) + "\n");
    EXPECT_TRUE(store.calls().empty());
  }
}

TEST(DiscoverService, SavesTheTrimmedTokenUnderTheNamedCredential) {
  struct Case {
    std::string secret_name_json;
    std::string secret_name;
  };
  // The second case shows that an empty secret name still counts as a name.
  for (const Case& c : std::vector<Case>{{R"("vendor.acme")", "vendor.acme"}, {R"("")", ""}}) {
    const std::string answer = R"({"accounts":[{"id":"a1"}],"secretName":)" + c.secret_name_json + "}";
    FakeCollector collector({.discover = "echo '" + answer + "'"});
    MemorySecretStore store;
    // A token already saved under the name must be replaced, leaving exactly one item.
    store.write(c.secret_name, kCollectorAccount, "older token");

    Result<json> result = discover_service(store, "svc", "  tok-\xC3\xA9 123\n");
    ASSERT_TRUE(result.ok()) << result.failure();
    EXPECT_EQ(result.value(), json::parse(answer));
    EXPECT_EQ(collector.calls(), "[discover][svc]\n");
    // The token is trimmed; the collector reads the trimmed bytes, and the same bytes are stored.
    EXPECT_EQ(collector.stdin_bytes("discover"), "tok-\xC3\xA9 123");
    // The one item under the name is replaced.
    const auto items = store.items();
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(store.item(c.secret_name, kCollectorAccount), "tok-\xC3\xA9 123");
  }
}

TEST(DiscoverService, FailuresWithATokenSaveNothing) {
  struct Case {
    std::string name;
    std::string discover;
    SecretStatus store_status;
    std::string expected;
  };
  // secretName must be a string inside an object answer, or the result is kUnnamed. A store
  // failure gets the platform's not-saved prefix followed by its message, or by the error code
  // when the message is empty.
  const std::string kUnnamed = "The collector did not name the credential.";
  const std::string kNotSaved(platform_words().token_not_saved);
  const SecretStatus kSaves;
  const SecretStatus kLocked{5, "The collection is locked.", {}};
  const SecretStatus kRefusedSilently{-25308, "", {}};
  const std::vector<Case> cases = {
      {"no secretName", R"(echo '{"identity":"me"}')", kSaves, kUnnamed},
      {"secretName a number", R"(echo '{"secretName":7}')", kSaves, kUnnamed},
      {"secretName null", R"(echo '{"secretName":null}')", kSaves, kUnnamed},
      {"answer not an object", R"(echo '["secretName"]')", kSaves, kUnnamed},
      {"answer a string", R"(echo '"vendor.acme"')", kSaves, kUnnamed},
      {"collector refuses the token", "printf '  token rejected\\n' >&2; exit 2", kSaves, "token rejected"},
      {"collector says nothing", "exit 1", kSaves, "The collector did not complete."},
      {"unreadable answer", "echo 'not json'", kSaves,
       "unreadable collector response: " + parse_error_of("not json\n")},
      {"store refuses with a message", R"(echo '{"secretName":"s"}')", kLocked,
       kNotSaved + "The collection is locked."},
      {"store refuses without one", R"(echo '{"secretName":"s"}')", kRefusedSilently,
       kNotSaved + "error code -25308"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCollector collector({.discover = c.discover});
    MemorySecretStore store;
    store.fail_writes(c.store_status);
    Result<json> result = discover_service(store, "svc", "tok");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure(), c.expected);
    EXPECT_TRUE(store.items().empty());
    // Only a refused save reaches the store at all.
    EXPECT_EQ(store.calls().size(), c.store_status.ok() ? 0u : 1u);
  }
}

// ---- configuration ---------------------------------------------------------

TEST(ConfigurationDocument, CompactSortedWithNulls) {
  // Keys come out sorted with no white space, and unset fields are written as null.
  EXPECT_EQ(configuration_document({.service_id = "svc", .account_ref = "acct"}),
            R"({"accountRef":"acct","resourceName":null,"resourceRef":null,"serviceId":"svc","url":null})");
  // Quotes, backslashes, newlines and control bytes are escaped, while spaces and UTF-8 are kept
  // as they are.
  EXPECT_EQ(configuration_document({.service_id = " s ",
                                    .account_ref = "",
                                    .resource_ref = "p\"1\"",
                                    .resource_name = "Caf\xC3\xA9 \\ line\nend\x01",
                                    .url = "https://example.test/a/b?c=d"}),
            "{\"accountRef\":\"\",\"resourceName\":\"Caf\xC3\xA9 \\\\ line\\nend\\u0001\","
            "\"resourceRef\":\"p\\\"1\\\"\",\"serviceId\":\" s \",\"url\":\"https://example.test/a/b?c=d\"}");
}

// configure reads the document on its standard input, run gets /dev/null, and status shares the
// test's standard input; the result is the status answer.
TEST(ConfigureService, ConfiguresSyncsThenAnswersTheStatus) {
  FakeCollector collector({});
  const ServiceBinding binding{
      .service_id = "svc-1", .account_ref = "acct", .resource_ref = "proj", .resource_name = "Proj", .url = "u"};
  Result<json> result = configure_service(binding);
  ASSERT_TRUE(result.ok()) << result.failure();
  EXPECT_EQ(result.value(), kStatus);
  EXPECT_EQ(collector.calls(), "[configure][svc-1]\n[run]\n[status][--json]\n");
  EXPECT_EQ(collector.stdin_bytes("configure"), configuration_document(binding));
  EXPECT_EQ(collector.stdin_target("run"), testing::file_identity("/dev/null") + "\n");
  EXPECT_EQ(collector.stdin_target("status"), own_descriptor_identity(0) + "\n");
}

TEST(ConfigureService, StopsAtTheFirstFailure) {
  struct Case {
    std::string name;
    Behaviour behaviour;
    std::string expected;
    std::string calls;
  };
  // Expected call logs for stopping after configure, after run, or after all three steps.
  const std::string kConfigureOnly = "[configure][svc]\n";
  const std::string kUpToRun = kConfigureOnly + "[run]\n";
  const std::string kAll = kUpToRun + "[status][--json]\n";
  // The configure step that runs chmod removes the execute bit from the script itself, so run
  // cannot start and the failure is EACCES's text. A run that fails silently or is killed gets its
  // own saved-but-failed text, not the generic one.
  const std::vector<Case> cases = {
      {"configure refused", {.configure = "echo 'no such account' >&2; exit 1"}, "no such account", kConfigureOnly},
      {"configure answer unreadable", {.configure = "echo done"},
       "unreadable collector response: " + parse_error_of("done\n"), kConfigureOnly},
      {"first sync cannot start", {.configure = R"(chmod -x "$0"; echo '{}')"}, os_error_text(EACCES),
       kConfigureOnly},
      {"first sync fails with a message", {.run = "echo partial; echo 'sync broke' >&2; exit 1"}, "sync broke",
       kUpToRun},
      {"first sync fails silently", {.run = "exit 1"}, "The connection was saved, but its first sync failed.",
       kUpToRun},
      {"first sync killed", {.run = "kill -KILL $$"}, "The connection was saved, but its first sync failed.",
       kUpToRun},
      {"status fails", {.status = "exit 4"}, "The collector did not complete.", kAll},
      {"status unreadable", {.status = "echo '{'"}, "unreadable collector response: " + parse_error_of("{\n"),
       kAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCollector collector(c.behaviour);
    // Only the service id is set; the other binding fields keep their defaults.
    Result<json> result = configure_service({.service_id = "svc"});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure(), c.expected);
    EXPECT_EQ(collector.calls(), c.calls);
  }
}

}  // namespace
}  // namespace kestrove
