/*
 * Tests reading and writing the settings file under a HOME redirected to a temporary folder.
 * write_config stores {"serverUrl": ...} as indented JSON in a new private file renamed over the
 * old one, and takes an optional FileFinish so fsync and close can be swapped for versions that
 * fail with a chosen errno. check_config and config_present accept only a readable regular file
 * holding a JSON object. A legacy varnel-collector file alone counts as present but does not cover
 * a damaged current file. snapshot_config and restore_config put back the bytes from before a
 * failed pairing, or remove the file.
 */
#include "pairing/config_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "base/os_error.h"
#include "unit/file_mode.h"
#include "unit/test_support.h"

namespace kestrove {
namespace {

using testing::EnvOverride;
using testing::mode_of;
using testing::read_file;
using testing::TempDir;
using testing::UmaskOverride;
using testing::write_file;

class ConfigFile : public ::testing::Test {
 protected:
  // These paths are built from home_, which matches what the code derives from HOME while
  // home_variable_ is set.
  std::string config() const { return home_ / ".config/kestrove/config.json"; }
  std::string legacy() const { return home_ / ".config/varnel-collector/config.json"; }

  TempDir home_;
  EnvOverride home_variable_{"HOME", home_.path()};
};

TEST_F(ConfigFile, BytesOnDisk) {
  struct Case {
    std::string address;
    std::string value_as_stored;
  };
  const std::vector<Case> cases = {
      {"https://dash.example/team/a", R"("https://dash.example/team/a")"},
      {"", R"("")"},
      {R"(quote " and back\slash)", R"("quote \" and back\\slash")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
      {"del \x7f kept", "\"del \x7f kept\""},
      {"https://dash.example/\xc3\xbc/\xe2\x82\xac/\xf0\x9f\x98\x80",
       "\"https://dash.example/\xc3\xbc/\xe2\x82\xac/\xf0\x9f\x98\x80\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value_as_stored);
    // Each case writes over the last one, so every round also checks that a write replaces the
    // file.
    const Status written = write_config(c.address);
    ASSERT_TRUE(written.ok()) << written.failure();
    EXPECT_EQ(read_file(config()), "{\n  \"serverUrl\": " + c.value_as_stored + "\n}\n");
  }
}

TEST_F(ConfigFile, ReplacesWhateverTheFileHeld) {
  std::filesystem::create_directories(home_ / ".config/kestrove");
  // The old text is longer than the new one, so a leftover tail would show if the file were only
  // overwritten in place.
  write_file(config(), "not json at all, and much longer than what replaces it {\"other\": 1}\n");
  ASSERT_TRUE(write_config("https://a.example").ok());
  EXPECT_EQ(read_file(config()), "{\n  \"serverUrl\": \"https://a.example\"\n}\n");
}

// Every write makes a new file, private from its creation, and renames it
// over the old one: a file that was readable by others is no longer, and no
// temporary file is left beside it.
TEST_F(ConfigFile, EveryWrittenFileIsPrivate) {
  // Under umask 022 a plain 0666 create would give 0644; getting 0600 shows the file is made
  // private itself.
  UmaskOverride mask(022);
  ASSERT_TRUE(write_config("https://a.example").ok());
  EXPECT_EQ(mode_of(config()), 0600u);

  ::chmod(config().c_str(), 0644);
  // The loosened old file is not chmodded back but replaced, so the new one is 0600 again.
  ASSERT_TRUE(write_config("https://b.example").ok());
  EXPECT_EQ(mode_of(config()), 0600u);
  EXPECT_EQ(read_file(config()), "{\n  \"serverUrl\": \"https://b.example\"\n}\n");
  // A lone config.json shows the temporary file was renamed away, not left beside it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(home_ / ".config/kestrove")) {
    names.push_back(entry.path().filename());
  }
  EXPECT_EQ(names, std::vector<std::string>{"config.json"});
}

TEST_F(ConfigFile, MissingFoldersAreCreatedUnderTheMask) {
  // Folders get 0777 less the mask: 0777 & ~027 = 0750.
  UmaskOverride mask(027);
  ASSERT_FALSE(std::filesystem::exists(home_ / ".config"));
  ASSERT_TRUE(write_config("https://a.example").ok());
  EXPECT_EQ(mode_of(home_ / ".config"), 0750u);
  EXPECT_EQ(mode_of(home_ / ".config/kestrove"), 0750u);
  EXPECT_TRUE(config_present());
}

TEST_F(ConfigFile, FolderAtTheFilePath) {
  // A folder at the file path reads as absent, and the failure text is the message, the OS text,
  // then "(os error N)".
  std::filesystem::create_directories(config());
  EXPECT_FALSE(config_present());
  EXPECT_EQ(write_config("https://a.example").failure(),
            "Could not save the website URL: Is a directory (os error 21)");
}

TEST_F(ConfigFile, FolderThatCannotBeCreated) {
  // A plain file where .config belongs makes folder creation fail with ENOTDIR.
  write_file(home_ / ".config", "a file where the folder belongs");
  EXPECT_EQ(write_config("https://a.example").failure(),
            "Could not create the config folder: Not a directory (os error 20)");
}

TEST_F(ConfigFile, PresenceOfTheCurrentAndLegacyFiles) {
  EXPECT_FALSE(config_present());

  // The legacy file alone is enough for config_present.
  std::filesystem::create_directories(home_ / ".config/varnel-collector");
  write_file(legacy(), "{}");
  EXPECT_TRUE(config_present());

  // Pairing writes the current file beside the legacy one and leaves that alone.
  ASSERT_TRUE(write_config("https://a.example").ok());
  EXPECT_TRUE(config_present());
  EXPECT_EQ(read_file(legacy()), "{}");
  EXPECT_EQ(read_file(config()), "{\n  \"serverUrl\": \"https://a.example\"\n}\n");
}

TEST_F(ConfigFile, DanglingSymlinkIsAbsent) {
  std::filesystem::create_directories(home_ / ".config/kestrove");
  // A link whose target does not exist reads as absent.
  std::filesystem::create_symlink(home_ / "nowhere", config());
  EXPECT_FALSE(config_present());
}

// Finishing calls that fail with a chosen error and record that the file
// was closed all the same.
int g_sync_error = 0;
int g_close_error = 0;
// Counts every close, so tests can check the descriptor is closed exactly once even when the flush
// fails.
int g_closes = 0;

// With no chosen error the real fsync runs; otherwise no flush happens at all.
int failing_sync(int fd) {
  if (g_sync_error == 0) return ::fsync(fd);
  errno = g_sync_error;
  return -1;
}

// The real close always runs before the error is faked, so no descriptor is left open.
int failing_close(int fd) {
  ++g_closes;
  const int result = ::close(fd);
  if (g_close_error == 0) return result;
  errno = g_close_error;
  return -1;
}

// A full disk or quota may show only when the file is flushed or closed; that
// is a failed save, not a success. A special file that cannot be flushed and
// a close interrupted after the flush lose nothing.
TEST_F(ConfigFile, FailedFlushOrCloseIsAFailedSave) {
  struct Case {
    std::string name;
    int sync_error;
    int close_error;
    std::optional<int> reported;
  };
  // Both failing reports the flush's error; EINVAL from fsync and EINTR from close still count as
  // a saved file.
  const std::vector<Case> cases = {
      {"both succeed", 0, 0, std::nullopt},
      {"the flush fails", EIO, 0, EIO},
      {"the flush finds the disk full", ENOSPC, 0, ENOSPC},
      {"the close finds the quota exceeded", 0, EDQUOT, EDQUOT},
      {"both fail: the first is reported", EIO, EDQUOT, EIO},
      {"a file that cannot be flushed", EINVAL, 0, std::nullopt},
      {"a close interrupted after the flush", 0, EINTR, std::nullopt},
  };
  // The globals are reset at the top of each round, since they outlive the cases.
  const FileFinish finish{failing_sync, failing_close};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_sync_error = c.sync_error;
    g_close_error = c.close_error;
    g_closes = 0;
    const Status written = write_config("https://a.example", finish);
    // Exactly one close in every case, failure or not.
    EXPECT_EQ(g_closes, 1);
    if (c.reported) {
      EXPECT_EQ(written.failure(), "Could not save the website URL: " + os_error_text(*c.reported));
    } else {
      EXPECT_TRUE(written.ok()) << written.failure();
    }
  }
}

// A link to a regular file (kept, say, among the user's dotfiles) stays a
// link: the new file replaces its target. A link to anything else is
// replaced itself, and what it pointed to is never written.
TEST_F(ConfigFile, Links) {
  std::filesystem::create_directories(home_ / ".config/kestrove");
  std::filesystem::create_directories(home_ / "dotfiles");
  write_file(home_ / "dotfiles/config.json", "{}");
  // The link stays a link, and its regular-file target gets the new bytes.
  std::filesystem::create_symlink(home_ / "dotfiles/config.json", config());
  ASSERT_TRUE(write_config("https://a.example").ok());
  EXPECT_TRUE(std::filesystem::is_symlink(config()));
  EXPECT_EQ(read_file(home_ / "dotfiles/config.json"), "{\n  \"serverUrl\": \"https://a.example\"\n}\n");

  std::filesystem::remove(config());
  // A link to a device is replaced by a regular file, and /dev/null is still a character device
  // afterwards.
  std::filesystem::create_symlink("/dev/null", config());
  ASSERT_TRUE(write_config("https://b.example").ok());
  EXPECT_FALSE(std::filesystem::is_symlink(config()));
  EXPECT_EQ(read_file(config()), "{\n  \"serverUrl\": \"https://b.example\"\n}\n");
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

// A failed flush leaves the old file whole, and no new file beside it.
TEST_F(ConfigFile, AFailedWriteLeavesTheOldFileWhole) {
  ASSERT_TRUE(write_config("https://old.example").ok());
  // The globals are shared by all tests, so the error is cleared right after the failing call.
  g_sync_error = ENOSPC;
  EXPECT_EQ(write_config("https://new.example", FileFinish{failing_sync, failing_close}).failure(),
            "Could not save the website URL: " + os_error_text(ENOSPC));
  g_sync_error = 0;
  EXPECT_EQ(read_file(config()), "{\n  \"serverUrl\": \"https://old.example\"\n}\n");
  // Exactly one entry left in the folder: the old file, with no temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home_ / ".config/kestrove"),
                          std::filesystem::directory_iterator()),
            1);
}

// The start-up check reads the current file: only a JSON object counts as
// configured. Anything else is named, with why, for the page and standard
// error; the legacy file does not stand in for a damaged current one.
TEST_F(ConfigFile, DamagedFiles) {
  struct Case {
    std::string name;
    std::function<void(const std::string& path)> make;
    // nullopt means the file reads as configured.
    std::optional<std::string> reason;  // nothing: it reads
  };
  // The bytes are captured by value, so each maker stays valid after holding returns.
  auto holding = [](std::string bytes) {
    return [bytes](const std::string& path) { write_file(path, bytes); };
  };
  // 300 unclosed opening brackets.
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "[";
  // The "too large" case holds kConfigReadLimit bytes of x plus its wrapper, so it is over the
  // limit by the length of the wrapper.
  const std::vector<Case> cases = {
      {"an object", holding("{\n  \"serverUrl\": \"https://a.example\"\n}\n"), std::nullopt},
      {"an object of the collector's own", holding(R"({"serverUrl": "x", "poll": {"every": 5}})"), std::nullopt},
      {"an empty object", holding("{}"), std::nullopt},
      {"invalid JSON", holding("{\"serverUrl\": "), "it is not valid JSON"},
      {"cut short by a full disk", holding(""), "it is empty"},
      {"white space only", holding(" \n\t"), "it is empty"},
      {"a JSON array", holding(R"(["https://a.example"])"), "it does not hold a JSON object"},
      {"a JSON string", holding(R"("https://a.example")"), "it does not hold a JSON object"},
      {"null", holding("null"), "it does not hold a JSON object"},
      {"invalid UTF-8", holding("{\"serverUrl\": \"\xff\"}"), "it is not valid JSON"},
      {"nested too deeply", holding(deep), "it is not valid JSON"},
      {"too large", holding("{\"a\": \"" + std::string(kConfigReadLimit, 'x') + "\"}"), "it is larger than 1 MiB"},
      {"a folder", [](const std::string& path) { std::filesystem::create_directories(path); },
       "it is a folder, not a file"},
      {"a pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "it is not a regular file"},
      {"a link to itself", [](const std::string& path) { std::filesystem::create_symlink(path, path); },
       os_error_text(ELOOP)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh HOME with a valid legacy file, so a damaged current file is seen to
    // win over it.
    TempDir home;
    EnvOverride home_variable("HOME", home.path());
    std::filesystem::create_directories(home / ".config/kestrove");
    std::filesystem::create_directories(home / ".config/varnel-collector");
    write_file(home / ".config/varnel-collector/config.json", "{}");
    const std::string path = home / ".config/kestrove/config.json";
    c.make(path);
    const ConfigCheck check = check_config();
    // config_present and check.present agree, and are true exactly when the case has no reason.
    EXPECT_EQ(config_present(), !c.reason);
    EXPECT_EQ(check.present, !c.reason);
    if (c.reason) {
      // The message names the full path and the reason, and tells the user that connecting again
      // replaces the file.
      EXPECT_EQ(check.damaged, "The settings file " + path + " could not be read: " + *c.reason +
                                   ". Connecting again replaces it.");
    } else {
      EXPECT_EQ(check.damaged, std::nullopt);
    }
  }
}

// A file the app may not read (the test runs as root too, which may read anything).
TEST_F(ConfigFile, UnreadableFile) {
  // Root reads a mode-0 file anyway, which would make the expectation false.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files of any mode";
  std::filesystem::create_directories(home_ / ".config/kestrove");
  // Mode 0: the file exists but cannot be opened, which fails with EACCES.
  write_file(config(), "{}", 0);
  EXPECT_FALSE(config_present());
  EXPECT_EQ(check_config().damaged,
            "The settings file " + config() + " could not be read: " + os_error_text(EACCES) +
                ". Connecting again replaces it.");
}

// What a failed pairing puts back: the old bytes, or no file.
TEST_F(ConfigFile, SnapshotAndRestore) {
  // With no file at snapshot time, existed is false and restoring removes what was written since.
  ConfigSnapshot none = snapshot_config();
  EXPECT_FALSE(none.existed);
  ASSERT_TRUE(write_config("https://new.example").ok());
  ASSERT_TRUE(restore_config(none).ok());
  EXPECT_FALSE(std::filesystem::exists(config()));

  write_file(config(), "{\"serverUrl\": \"https://old.example\", \"kept\": true}");
  const ConfigSnapshot old = snapshot_config();
  ASSERT_TRUE(write_config("https://new.example").ok());
  ASSERT_TRUE(restore_config(old).ok());
  // Restore gives back the exact old bytes, the extra "kept" field included, and the file comes
  // back as 0600.
  EXPECT_EQ(read_file(config()), "{\"serverUrl\": \"https://old.example\", \"kept\": true}");
  EXPECT_EQ(mode_of(config()), 0600u);
}

TEST(ConfigFilePaths, HomeIsUsedUnchanged) {
  struct Case {
    std::optional<std::string> home;
    std::optional<std::string> current;
    std::optional<std::string> legacy;
  };
  // A trailing slash on HOME gives no doubled slash, relative and empty values give relative
  // paths, and an unset HOME gives nullopt for both.
  const std::vector<Case> cases = {
      {"/home/ana", "/home/ana/.config/kestrove/config.json",
       "/home/ana/.config/varnel-collector/config.json"},
      {"/home/ana/", "/home/ana/.config/kestrove/config.json",
       "/home/ana/.config/varnel-collector/config.json"},
      {"relative", "relative/.config/kestrove/config.json",
       "relative/.config/varnel-collector/config.json"},
      {"", ".config/kestrove/config.json", ".config/varnel-collector/config.json"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home.value_or("(unset)"));
    // A nullopt value removes HOME for the life of the override.
    EnvOverride home("HOME", c.home);
    EXPECT_EQ(config_file_path(), c.current);
    EXPECT_EQ(legacy_config_file_path(), c.legacy);
  }
}

TEST(ConfigFileWithoutHome, FailsAndReadsAsAbsent) {
  EnvOverride home("HOME", std::nullopt);
  // With no HOME the write fails with a fixed message rather than an OS error.
  EXPECT_EQ(write_config("https://a.example").failure(), "Your home folder could not be found.");
  EXPECT_FALSE(config_present());
}

}  // namespace
}  // namespace kestrove
