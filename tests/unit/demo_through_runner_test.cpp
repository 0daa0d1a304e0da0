// The demo collector, driven through the app's own runner and commands, for
// each subcommand the app relies on.
#include <gtest/gtest.h>

#include "collector/runner.h"
#include "pairing/install.h"
#include "platform/fake/memory_secret_store.h"
#include "services/services.h"
#include "unit/collector_fixture.h"

namespace kestrove {
namespace {

using nlohmann::json;
using testing::CollectorVariables;
using testing::EnvOverride;
using testing::TempDir;

TEST(DemoThroughRunner, AnswersEverySubcommand) {
  TempDir state;
  EnvOverride demo_state("KESTROVE_DEMO_STATE", state.path());
  CollectorVariables collector(KESTROVE_DEMO_COLLECTOR, std::nullopt);

  StatusResult before = probe_status();
  ASSERT_TRUE(before.ok()) << before.failure();
  EXPECT_FALSE(before.value()["server"].value("checked", false));

  StatusResult paired = run_collector({"pair-check"}, R"({"serverUrl":"https://dash.example","token":"t"})");
  ASSERT_TRUE(paired.ok()) << paired.failure();
  EXPECT_EQ(paired.value()["serverUrl"], "https://dash.example");

  StatusResult refused = run_collector({"pair-check"}, R"({"serverUrl":"http://dash.example","token":"t"})");
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(refused.failure().empty());

  StatusResult status = run_collector({"status", "--json"});
  ASSERT_TRUE(status.ok()) << status.failure();
  const json& services = status.value()["server"]["services"];
  ASSERT_TRUE(services.is_array());
  ASSERT_FALSE(services.empty());
  const std::string service_id = services[0]["id"];

  MemorySecretStore secrets;
  auto discovery = discover_service(secrets, service_id, std::string("  vendor-token\n"));
  ASSERT_TRUE(discovery.ok()) << discovery.failure();
  const std::string secret_name = discovery.value()["secretName"];
  EXPECT_EQ(secrets.item(secret_name, "kestrove-collector"), "vendor-token");

  const json& account = discovery.value()["accounts"][0];
  ServiceBinding binding{.service_id = service_id, .account_ref = account["id"].get<std::string>()};
  if (!account["resources"].empty()) {
    binding.resource_ref = account["resources"][0]["id"].get<std::string>();
    binding.resource_name = account["resources"][0]["name"].get<std::string>();
  } else {
    binding.resource_name = account["name"].get<std::string>();
  }
  auto configured = configure_service(binding);  // configure, then the first `run`, then the status
  ASSERT_TRUE(configured.ok()) << configured.failure();
  for (const json& s : configured.value()["server"]["services"]) {
    if (s["id"] == service_id) {
      EXPECT_EQ(s["mappingComplete"], true);
      EXPECT_EQ(s["label"], *binding.resource_name);
    }
  }
  EXPECT_TRUE(configured.value()["lastRun"]["lastSuccessAt"].is_string());

  TempDir home;
  EnvOverride home_variable("HOME", home.path());
  Status installed = install_collector();  // copies the demo and runs its `install`
  EXPECT_TRUE(installed.ok()) << installed.failure();
  run_collector_passthrough({"run"});  // the poll's run: outcome ignored, must not hang
}

}  // namespace
}  // namespace kestrove
