#include "shell/startup.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "app/app.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/memory_secret_store.h"
#include "unit/test_support.h"

namespace kestrove {
namespace {

using testing::EnvOverride;
using testing::TempDir;
using testing::write_script;

// A secret store whose look-ups wait until the test lets them through, as a
// locked keyring waits for the user to unlock it. A look-up that is kept
// waiting far longer than the test needs gives up, so that a check that
// blocks the main thread fails the test instead of hanging it.
class GatedSecretStore : public MemorySecretStore {
 public:
  ReadResult read(const std::string& service, const std::string& account) override {
    wait_until_open();
    return MemorySecretStore::read(service, account);
  }
  SecretStatus find(const std::string& service, const std::string& account) override {
    wait_until_open();
    return MemorySecretStore::find(service, account);
  }

  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool gave_up() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gave_up_;
  }

 private:
  void wait_until_open() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!gave_up_ && !open_ && !changed_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; })) {
      gave_up_ = true;
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  bool gave_up_ = false;
};

// The start-up hook with a secret store that keeps the pairing check
// waiting: the tray icon, its menu and the first refresh are there before
// the check answers, and the window opens on the main thread afterwards.
TEST(StartupHook, TrayFirstWhileThePairingCheckWaits) {
  TempDir home;
  EnvOverride home_variable("HOME", home.path());
  EnvOverride collector("KESTROVE_COLLECTOR_BIN",
                        write_script(home / "collector", R"(echo '{"ok": true, "server": {"collector": "mini"}}')"));
  // The app handle and what it refers to live as long as the process, as in
  // the app: the refresh timer the hook starts never ends.
  static auto* desktop = new FakeDesktop;
  static auto* store = new GatedSecretStore;
  static auto* app = new App(*desktop, *store);

  ASSERT_EQ(run_startup_hook(*app), std::nullopt);
  EXPECT_FALSE(store->gave_up());
  EXPECT_TRUE(desktop->tray_created());
  // The empty menu, then the first refresh's placeholder.
  EXPECT_EQ(desktop->menus().size(), 2u);
  EXPECT_TRUE(app->refresh_busy.load());

  // The refresh completes while the check still waits.
  for (int i = 0; i < 100 && app->refresh_busy.load(); ++i) desktop->wait_and_run(200);
  ASSERT_FALSE(app->refresh_busy.load());
  EXPECT_EQ(desktop->setup_window_requests(), 0);

  // Not paired: once the store answers, the main thread opens the window.
  store->open();
  for (int i = 0; i < 100 && desktop->setup_window_requests() == 0; ++i) desktop->wait_and_run(200);
  EXPECT_EQ(desktop->setup_window_requests(), 1);
  EXPECT_FALSE(store->gave_up());
}

}  // namespace
}  // namespace kestrove
