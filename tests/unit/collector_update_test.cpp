/*
 * Tests that update_installed_collector replaces an installed collector only when its bytes differ
 * from the app's collector, then runs the new copy's `install`, and that startup_pairing_check
 * does this in the background only on a paired computer. The fixture points KESTROVE_COLLECTOR_BIN
 * at a shell script that appends "new" and its arguments to a runs file. The stale installed copy
 * appends "old" instead, so the runs file shows which copy ran and with what. HOME goes to a
 * temporary folder, and secrets and desktop calls go to in-memory fakes given to the App.
 */
#include "pairing/collector_update.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/app.h"
#include "pairing/install.h"
#include "pairing/pairing.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/memory_secret_store.h"
#include "unit/test_support.h"

namespace kestrove {
namespace {

using testing::EnvOverride;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::write_script;

// The app's collector (what locate_collector picks) logs every run; an
// installed copy is put in place by each test.
class CollectorUpdate : public ::testing::Test {
 protected:
  // Every test starts with an app collector whose install succeeds; a test that needs a failing
  // install calls app_collector again with another body.
  void SetUp() override { app_collector("exit 0"); }

  // The app's collector, whose `install` runs `install_body`.
  void app_collector(const std::string& install_body) {
    // The script logs before acting, so runs() records the call even when install_body then fails;
    // install_body runs only for the `install` argument.
    write_script(work_ / "collector", "echo \"new $*\" >> '" + work_ / "runs" + "'\n" +
                                          "if [ \"$1\" = install ]; then " + install_body + "; fi");
    // emplace destroys any earlier override before setting the variable again, so a second call
    // leaves one override, pointing at the rewritten script.
    collector_.emplace("KESTROVE_COLLECTOR_BIN", work_ / "collector");
  }
  // value() throws std::bad_optional_access when install_folder() has no answer, so these helpers
  // need the redirected HOME to be in place.
  std::string installed_path() const { return install_folder().value() + "/kestrove-collector"; }
  void install_copy(const std::string& bytes) {
    std::filesystem::create_directories(install_folder().value());
    write_file(installed_path(), bytes, 0755);
  }
  // The stale copy only logs, with an "old" prefix, so any "old" line in runs() would show that it
  // had been run.
  void install_old_version() {
    install_copy("#!/bin/sh\necho \"old $*\" >> '" + work_ / "runs" + "'\n");
  }
  // Only the scripts create the runs file, so nullopt here means no collector ran at all.
  std::optional<std::string> runs() const { return read_file(work_ / "runs"); }

  // Fakes both things the start-up check looks for: a settings file holding a serverUrl and a
  // collector token in the secret store.
  void pair_computer() {
    std::filesystem::create_directories(home_ / ".config/kestrove");
    write_file(home_ / ".config/kestrove/config.json", "{\"serverUrl\": \"https://a.example\"}\n");
    ASSERT_TRUE(store_.write("KESTROVE_COLLECTOR_TOKEN", "kestrove-collector", "t").ok());
  }

  // Members are built in declaration order: the temporary folders, then HOME pointing at home_,
  // and app_ last so the fakes it is given already exist; they are destroyed in reverse.
  TempDir home_;
  TempDir work_;
  EnvOverride home_variable_{"HOME", home_.path()};
  std::optional<EnvOverride> collector_;
  MemorySecretStore store_;
  FakeDesktop desktop_;
  App app_{desktop_, store_};
};

// A real update returns a Status rather than nullopt, leaves the installed bytes equal to the
// app's script, and only the new copy's `install` is logged.
TEST_F(CollectorUpdate, AChangedCollectorIsInstalledAndEnabledOnce) {
  install_old_version();
  const std::optional<Status> updated = update_installed_collector();
  ASSERT_TRUE(updated.has_value());
  EXPECT_TRUE(updated->ok()) << updated->failure();
  EXPECT_EQ(read_file(installed_path()), read_file(work_ / "collector"));
  // The new copy ran `install`; the old one never ran.
  EXPECT_EQ(runs(), "new install\n");
  // false rather than nullopt also shows both paths are readable files.
  EXPECT_EQ(files_differ(installed_path(), work_ / "collector"), false);
}

TEST_F(CollectorUpdate, NothingIsCopiedOrRunWhenThereIsNothingToUpdate) {
  struct Case {
    std::string name;
    bool installed;
  };
  // The two cases where there is nothing to do, and update returns nullopt: identical bytes, and
  // no installed copy.
  for (const Case& c : {Case{"the same bytes", true}, Case{"never installed", false}}) {
    SCOPED_TRACE(c.name);
    // The folder is wiped each round so one case's copy cannot carry into the next.
    std::filesystem::remove_all(install_folder().value());
    if (c.installed) install_copy(read_file(work_ / "collector").value());
    // The write time proves the identical copy was not rewritten; in the missing case the default
    // time is never compared.
    const auto before = c.installed ? std::filesystem::last_write_time(installed_path())
                                    : std::filesystem::file_time_type{};
    EXPECT_EQ(update_installed_collector(), std::nullopt);
    EXPECT_EQ(runs(), std::nullopt);
    EXPECT_EQ(std::filesystem::exists(installed_path()), c.installed);
    if (c.installed) {
      EXPECT_EQ(std::filesystem::last_write_time(installed_path()), before);
    }
  }
}

// false for equal bytes, true for one changed byte or a different length, nullopt when a side is
// missing or is a folder.
TEST(FilesDiffer, ComparesBytes) {
  TempDir dir;
  write_file(dir / "a", "same bytes");
  write_file(dir / "b", "same bytes");
  write_file(dir / "c", "same bytez");
  write_file(dir / "d", "same bytes, longer");
  std::filesystem::create_directories(dir / "folder");
  EXPECT_EQ(files_differ(dir / "a", dir / "b"), false);
  EXPECT_EQ(files_differ(dir / "a", dir / "c"), true);
  EXPECT_EQ(files_differ(dir / "a", dir / "d"), true);
  EXPECT_EQ(files_differ(dir / "a", dir / "missing"), std::nullopt);
  EXPECT_EQ(files_differ(dir / "folder", dir / "a"), std::nullopt);
}

// At start, in the background of the pairing check: only a paired computer
// updates, and a failure is told in a notification.
TEST_F(CollectorUpdate, AtStartOnAPairedComputer) {
  install_old_version();
  // Unpaired: the one background job asks for the setup window and runs no collector.
  startup_pairing_check(app_);  // not paired: no token, no settings file
  EXPECT_EQ(desktop_.wait_and_run(), 1);
  EXPECT_EQ(desktop_.setup_window_requests(), 1);
  EXPECT_EQ(runs(), std::nullopt);

  pair_computer();
  startup_pairing_check(app_);
  // Once paired, the setup window count stays at one and the update runs with no notification.
  EXPECT_EQ(desktop_.wait_and_run(), 1);
  EXPECT_EQ(desktop_.setup_window_requests(), 1);
  EXPECT_EQ(runs(), "new install\n");
  EXPECT_TRUE(desktop_.notifications().empty());

  // The next start finds the copy up to date.
  startup_pairing_check(app_);
  // The third start compares identical bytes, so nothing more is logged.
  EXPECT_EQ(desktop_.wait_and_run(), 1);
  EXPECT_EQ(runs(), "new install\n");
}

TEST_F(CollectorUpdate, AFailureAtStartIsNotified) {
  // Install writes padded text to standard error and exits 3; the expected notice carries that
  // text trimmed of its surrounding spaces.
  app_collector("echo '  no user timers here  ' >&2; exit 3");
  install_old_version();
  pair_computer();
  ::testing::internal::CaptureStderr();
  startup_pairing_check(app_);
  EXPECT_EQ(desktop_.wait_and_run(), 1);
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::string notice = "Kestrove could not update its collector: no user timers here";
  // The same notice goes to standard error behind "kestrove: " and into exactly one notification
  // titled "Kestrove".
  EXPECT_EQ(said, "kestrove: " + notice + "\n");
  ASSERT_EQ(desktop_.notifications().size(), 1u);
  EXPECT_EQ(desktop_.notifications()[0].title, "Kestrove");
  EXPECT_EQ(desktop_.notifications()[0].message, notice);
  EXPECT_EQ(runs(), "new install\n");
}

}  // namespace
}  // namespace kestrove
