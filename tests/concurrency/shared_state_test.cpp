// Threads that share the app's state at once: menu rebuilds from command
// workers, refreshes handed to the main thread, and bridge calls in flight.
// Built and run under ThreadSanitizer in CI.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "collector/refresh.h"
#include "collector/status_menu.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/memory_secret_store.h"
#include "app/app.h"
#include "base/process.h"
#include "collector/runner.h"
#include "shell/bridge.h"
#include "unit/test_support.h"

namespace kestrove {
namespace {

using nlohmann::json;
using testing::EnvOverride;
using testing::TempDir;

json status_number(int i) {
  return {{"ok", true},
          {"server", {{"collector", "c" + std::to_string(i)}, {"ok", true},
                      {"services", {{{"product", {{"name", "P" + std::to_string(i % 3)}}}, {"vendorName", "V"}}}}}},
          {"config", {{"serverUrl", "https://d/" + std::to_string(i)}}}};
}

class SharedState : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(desktop.create_tray_icon(kTrayIconId, nullptr));
    collector = std::make_unique<EnvOverride>(
        "KESTROVE_COLLECTOR_BIN",
        testing::write_script(dir / "collector", "cat >/dev/null 2>&1; echo '{\"ok\": true, \"server\": {\"collector\": \"x\"}}'"));
  }

  TempDir dir;
  FakeDesktop desktop;
  MemorySecretStore secrets;
  App app{desktop, secrets};
  std::unique_ptr<EnvOverride> collector;
};

TEST_F(SharedState, MenuRebuildsFromManyThreadsWhileRefreshesRun) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> builders;
  for (int t = 0; t < 4; ++t) {
    builders.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        build_status_menu(app, i % 5 == 0 ? StatusResult(Failure{"down"}) : StatusResult(status_number(t * 1000 + i)));
      }
    });
  }
  // The test thread is the main thread: it starts refreshes and runs what
  // workers hand back, while the builders keep going.
  int refreshes = 0;
  std::thread reader([&] {
    while (!stop.load()) {
      (void)app.web_app_address.get();
      (void)app.ready_services.get();
    }
  });
  for (int round = 0; round < 20; ++round) {
    refresh_status(app, round % 4 == 0);
    while (app.refresh_busy.load()) desktop.wait_and_run(50);
    ++refreshes;
  }
  for (auto& b : builders) b.join();
  stop = true;
  reader.join();
  desktop.run_pending();
  EXPECT_EQ(refreshes, 20);
  EXPECT_FALSE(app.refresh_busy.load());
  EXPECT_EQ(desktop.last_menu()->back().id, "quit");
}

TEST_F(SharedState, TwoHundredBridgeCallsInFlightWithRefreshes) {
  constexpr int kCalls = 200;
  std::atomic<int> answered{0};
  int failures = 0;
  for (int i = 0; i < kCalls; ++i) {
    const char* command = i % 2 ? "collector_status" : "configure_service";
    std::string service_id = "s";
    service_id += std::to_string(i);
    json args = i % 2 ? json::object() : json{{"serviceId", service_id}};
    ASSERT_TRUE(dispatch_command(app, command, args, [&](CommandAnswer a) {
      if (!a.ok()) ++failures;  // answers arrive on this (the main) thread only
      ++answered;
    }));
    if (i % 20 == 0) refresh_status(app, false);
  }
  while (answered.load() < kCalls || app.refresh_busy.load()) desktop.wait_and_run(100);
  EXPECT_EQ(failures, 0);
  EXPECT_FALSE(app.refresh_busy.load());
}

// A window's calls stopped from the main thread while their runs are in
// flight on many workers, and pairings that keep superseding one another:
// every call is answered once, and no run is left.
TEST_F(SharedState, WindowStopsAndPairingsThatSupersedeOneAnother) {
  EnvOverride home("HOME", dir.path());
  EnvOverride slow("KESTROVE_COLLECTOR_BIN",
                   testing::write_script(dir / "slow", "cat >/dev/null 2>&1; while :; do sleep 0.05; done"));
  auto window = std::make_shared<RunStop>();
  constexpr int kCalls = 24;
  int answered = 0;
  int stopped = 0;
  {
    ScopedRunStop from_window(window);
    for (int i = 0; i < kCalls; ++i) {
      const bool pairing = i % 3 == 0;
      const json args = pairing ? json{{"serverUrl", "https://d"}, {"token", "t" + std::to_string(i)}} : json::object();
      ASSERT_TRUE(dispatch_command(app, pairing ? "pair_collector" : "collector_status", args, [&](CommandAnswer a) {
        ++answered;
        if (!a.ok() && a.failure() == kRunStoppedText) ++stopped;
      }));
    }
  }
  while (runs_in_flight() < static_cast<size_t>(kCalls) / 3) desktop.wait_and_run(20);
  window->stop();
  for (int i = 0; i < 200 && answered < kCalls; ++i) desktop.wait_and_run(100);
  EXPECT_EQ(answered, kCalls);
  EXPECT_EQ(stopped, kCalls);
  for (int i = 0; i < 100 && runs_in_flight() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(runs_in_flight(), 0u);
}

}  // namespace
}  // namespace kestrove
