// Pairings that run at the same time, as two page commands on the worker
// pool can: each copies the collector and runs its `install` while the other
// replaces the installed file. Built and run under ThreadSanitizer in CI.
#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pairing/install.h"
#include "pairing/pairing.h"
#include "platform/fake/memory_secret_store.h"
#include "unit/test_support.h"

namespace kestrove {
namespace {

using testing::EnvOverride;
using testing::read_file;
using testing::TempDir;
using testing::write_script;

TEST(ConcurrentPairing, EveryPairingSucceedsAndOneTokenWins) {
  TempDir home;
  TempDir work;
  EnvOverride home_variable("HOME", home.path());
  // With these unset, the configuration checked below is expected under HOME's .config folder.
  EnvOverride data_variable("XDG_DATA_HOME", std::nullopt);
  EnvOverride config_variable("XDG_CONFIG_HOME", std::nullopt);
  // pair-check prints a server URL that differs from the typed one, so the test can tell that the
  // saved configuration came from the collector's answer.
  const std::string collector = write_script(
      work / "collector",
      "case \"$1\" in\n"
      "  pair-check) cat >/dev/null; echo '{\"serverUrl\":\"https://confirmed.example\"}' ;;\n"
      "  install) exit 0 ;;\n"
      "  status) echo '{\"ok\":true}' ;;\n"
      "esac\n");
  EnvOverride collector_variable("KESTROVE_COLLECTOR_BIN", collector);
  MemorySecretStore store;

  constexpr int kPairings = 4;
  // Each slot starts as a failure, so a thread that never stored its answer fails the check below.
  std::vector<Result<nlohmann::json>> answers(kPairings, Failure{"not run"});
  std::vector<std::thread> workers;
  for (int i = 0; i < kPairings; ++i) {
    // Each thread writes only its own slot of a vector that is never resized.
    workers.emplace_back([&, i] {
      answers[i] = pair_collector(store, "https://typed.example", "token-" + std::to_string(i));
    });
  }
  for (auto& worker : workers) worker.join();

  for (const auto& answer : answers) {
    ASSERT_TRUE(answer.ok()) << answer.failure();
    EXPECT_EQ(answer.value(), nlohmann::json({{"ok", true}}));
  }
  const auto token = store.item("KESTROVE_COLLECTOR_TOKEN", "kestrove-collector");
  ASSERT_TRUE(token.has_value());
  // Whichever pairing saved last, the stored token must be one of the four given.
  EXPECT_EQ(token->rfind("token-", 0), 0u);
  EXPECT_EQ(read_file(home / ".config/kestrove/config.json"),
            "{\n  \"serverUrl\": \"https://confirmed.example\"\n}\n");

  const std::string folder = install_folder().value();
  EXPECT_EQ(read_file(folder + "/kestrove-collector"), read_file(collector));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  // Only the collector may remain, with no leftover files from the pairings' concurrent
  // replacements.
  EXPECT_EQ(names, std::vector<std::string>{"kestrove-collector"});
}

}  // namespace
}  // namespace kestrove
