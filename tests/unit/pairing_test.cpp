/*
 * Tests pair_collector, which sends the typed address and token to a collector program, saves the
 * token in a secret store, writes the settings file, installs the collector, writes the login
 * autostart entry and then asks the collector for its status. The PairCollector fixture points
 * HOME at a temporary folder and swaps in a shell script, through an environment variable, that
 * logs each subcommand to a runs file, keeps pair-check's input and answers as its Behaviour says.
 * Tests call use() before pairing so the script fits the case; the in-memory secret store can be
 * made to refuse writes or reads. Separate tests cover the startup check that decides whether the
 * setup window opens and which notices reach standard error and the page.
 */
#include "pairing/pairing.h"

#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/mount.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/os_error.h"
#include "base/platform_words.h"
#include "pairing/config_file.h"
#include "pairing/install.h"
#include "pairing/keyring_problem.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/memory_secret_store.h"
#include "app/app.h"
#include "unit/test_support.h"

namespace kestrove {
namespace {

using testing::EnvOverride;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::write_script;

// Where pairing makes the app start at login, under HOME: the autostart
// entry on Linux; on macOS the launch agent (a test program is no app
// bundle, so it is never registered as a login item).
#if defined(__APPLE__)
constexpr const char* kAutostartFolder = "Library/LaunchAgents";
// The entry's path under HOME; its existence is how the tests tell that pairing wrote it.
constexpr const char* kAutostartFile = "Library/LaunchAgents/com.plovenik.kestrove.plist";
// Prefix of the notice when the entry cannot be written; the tests append the system's error text
// after it.
constexpr const char* kAutostartWriteFailed = "Could not write the launch agent: ";
#else
constexpr const char* kAutostartFolder = ".config/autostart";
constexpr const char* kAutostartFile = ".config/autostart/com.plovenik.kestrove.desktop";
constexpr const char* kAutostartWriteFailed = "Could not write the autostart entry: ";
#endif

// The collector's default pair-check reply; its address differs from every typed one, so the tests
// can tell which address was saved.
constexpr const char* kConfirmed = R"({"serverUrl":"https://confirmed.example/dash"})";
// What the default status subcommand prints; a successful pair_collector returns exactly this,
// parsed.
constexpr const char* kStatus = R"({"connected":true,"serverUrl":"https://confirmed.example/dash"})";

// What each subcommand of the fixture collector does (shell commands). Every
// run is logged with its arguments; pair-check's input is kept byte for byte.
struct Behaviour {
  // Replies with the answer file, which use() resets to kConfirmed on every call, so a test that
  // wants another reply rewrites the file after calling use().
  std::string pair_check = "cat answer";
  std::string install = "exit 0";
  // Builds printf '%s' '<kStatus>'; the single quotes hold because kStatus contains none.
  std::string status = std::string("printf '%s' '").append(kStatus).append("'");
};

class PairCollector : public ::testing::Test {
 protected:
  // Every test starts with the default behaviour, so a collector script exists before any pairing
  // runs.
  void SetUp() override { use(Behaviour{}); }

  // The script changes into the work folder first (exit 99 if it cannot) so runs, pair-input and
  // answer resolve there, appends all its arguments to runs, and for pair-check stores the whole
  // standard input before the reply command runs, so that command never sees the request.
  void use(const Behaviour& behaviour) {
    write_file(work_ / "answer", kConfirmed);
    const std::string script = write_script(
        work_ / "collector",
        "cd '" + work_.path() + "' || exit 99\n" +
            "echo \"$*\" >> runs\n"
            "case \"$1\" in\n"
            "  pair-check) cat > pair-input; " + behaviour.pair_check + " ;;\n" +
            "  install) " + behaviour.install + " ;;\n" +
            "  status) " + behaviour.status + " ;;\n" +
            "esac\n");
    // emplace drops any earlier override before setting the new one, so repeated use() calls keep
    // a single override.
    collector_.emplace("KESTROVE_COLLECTOR_BIN", script);
  }

  std::optional<std::string> runs() const { return read_file(work_ / "runs"); }
  std::optional<std::string> pair_input() const { return read_file(work_ / "pair-input"); }
  // Looks the token up under the same name and service pair the startup tests treat as current.
  std::optional<std::string> saved_token() const {
    return store_.item("KESTROVE_COLLECTOR_TOKEN", "kestrove-collector");
  }
  // Empty when the settings file does not exist, which lets tests compare it to a file saved
  // earlier.
  std::optional<std::string> config() const { return read_file(home_ / ".config/kestrove/config.json"); }
  bool autostart_written() const {
    return std::filesystem::exists(home_ / kAutostartFile);
  }
  bool installed() const {
    // The installed collector's presence in the folder that install_folder() names.
    return std::filesystem::exists(install_folder().value() + "/kestrove-collector");
  }

  TempDir home_;
  TempDir work_;
  // Declared after home_ because members are built in declaration order: the folder must exist
  // before HOME is pointed at it.
  EnvOverride home_variable_{"HOME", home_.path()};
  // Empty until use() sets the collector variable for the first time.
  std::optional<EnvOverride> collector_;
  MemorySecretStore store_;
};

TEST_F(PairCollector, AllStepsInOrder) {
  // The trailing slash on the address and the spaces and newline around the token are what the
  // normalisation removes.
  const auto answer = pair_collector(store_, "https://typed.example/dash/", "  token-1\n");
  ASSERT_TRUE(answer.ok()) << answer.failure();
  EXPECT_EQ(answer.value(), nlohmann::json::parse(kStatus));

  // The request is compact, with serverUrl before token, the trailing slash gone and the token
  // trimmed.
  EXPECT_EQ(pair_input(), R"({"serverUrl":"https://typed.example/dash","token":"token-1"})");
  // The three subcommands in order, status being asked for JSON.
  EXPECT_EQ(runs(), "pair-check\ninstall\nstatus --json\n");
  EXPECT_EQ(saved_token(), "token-1");
  // The collector's address, not the typed one.
  EXPECT_EQ(config(), "{\n  \"serverUrl\": \"https://confirmed.example/dash\"\n}\n");
  EXPECT_TRUE(installed());
  EXPECT_TRUE(autostart_written());
}

TEST_F(PairCollector, RequestIsCompactJsonWithoutEscapingSlashesOrNonAscii) {
  // The address and token hold non-ASCII bytes, quotes, a backslash, a slash and a tab; the
  // expected request keeps the non-ASCII bytes and the slash as they are and escapes only the
  // quotes, the backslash and the tab.
  ASSERT_TRUE(pair_collector(store_, "https://d\xc3\xa4sh.example/\"q\"\\", "t\xe2\x82\xac/\t7").ok());
  EXPECT_EQ(pair_input(),
            "{\"serverUrl\":\"https://d\xc3\xa4sh.example/\\\"q\\\"\\\\\",\"token\":\"t\xe2\x82\xac/\\t7\"}");
}

TEST_F(PairCollector, Normalisation) {
  struct Case {
    std::string address;
    std::string token;
    std::string sent_address;  // empty: "required" and the collector is not run
    std::string sent_token;
  };
  const std::vector<Case> cases = {
      {"  https://a.example///  ", "tok", "https://a.example", "tok"},
      {"https://a.example/ /", "tok", "https://a.example/ ", "tok"},
      // Trimming uses Unicode white space: ideographic space, no-break space, line separator.
      {"\xe3\x80\x80https://a.example/\xe3\x80\x80", "\xc2\xa0tok\xe2\x80\xa8", "https://a.example", "tok"},
      {"https://a.example", " tok/en/ ", "https://a.example", "tok/en/"},
      {"///", "tok", "", ""},
      {" / ", "tok", "", ""},
      {"", "tok", "", ""},
      {"https://a.example", " \t\n\xe2\x80\x83", "", ""},
      {"https://a.example", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + " / " + c.token);
    // Removes the previous case's request, so a case in which the collector never runs reads as
    // absent.
    std::filesystem::remove(work_ / "pair-input");
    const auto answer = pair_collector(store_, c.address, c.token);
    if (c.sent_address.empty()) {
      EXPECT_EQ(answer.failure(), "The website URL and collector token are required.");
      EXPECT_EQ(pair_input(), std::nullopt);
    } else {
      EXPECT_TRUE(answer.ok());
      // ordered_json keeps insertion order, so its dump has the same key order as the compact
      // request.
      nlohmann::ordered_json expected = {{"serverUrl", c.sent_address}, {"token", c.sent_token}};
      EXPECT_EQ(pair_input(), expected.dump());
      // All cases share store_, and each successful one replaces the token saved before it.
      EXPECT_EQ(saved_token(), c.sent_token);
    }
  }
}

TEST_F(PairCollector, FailingStepsAndWhatTheyLeave) {
  struct Case {
    std::string name;
    Behaviour behaviour;
    std::optional<SecretStatus> refused_write;
    bool folder_at_config_path;
    std::string failure;
    bool token_saved;
    bool config_written;
    bool autostart_written = false;  // once the collector is installed
  };
  // Builds a default Behaviour and changes a single field, so each case names only what it alters.
  auto with = [](auto change) {
    Behaviour b;
    change(b);
    return b;
  };
  const std::string no_url = "The collector did not return a website URL.";
  // The prefix for this platform; the store's message, or an error code when it has none, follows
  // it.
  const std::string not_saved(platform_words().collector_token_not_saved);
  // Pair-check failures report the collector's trimmed standard error, and a reply without a
  // string serverUrl, or one that is not an object, counts as having no address. Every failure
  // except the one from status leaves no token and no settings file.
  const std::vector<Case> cases = {
      {"pair-check refuses", with([](Behaviour& b) { b.pair_check = "echo '  Invalid token.  ' >&2; exit 2"; }),
       std::nullopt, false, "Invalid token.", false, false},
      {"answer without serverUrl", with([](Behaviour& b) { b.pair_check = "echo '{\"url\":\"x\"}'"; }),
       std::nullopt, false, no_url, false, false},
      {"serverUrl a number", with([](Behaviour& b) { b.pair_check = "echo '{\"serverUrl\":5}'"; }),
       std::nullopt, false, no_url, false, false},
      {"serverUrl null", with([](Behaviour& b) { b.pair_check = "echo '{\"serverUrl\":null}'"; }),
       std::nullopt, false, no_url, false, false},
      {"answer not an object", with([](Behaviour& b) { b.pair_check = "echo '[\"https://a\"]'"; }),
       std::nullopt, false, no_url, false, false},
      {"keychain refuses", Behaviour{}, SecretStatus{-25308, "User interaction is not allowed.", {}}, false,
       not_saved + "User interaction is not allowed.", false, false},
      {"keychain refuses without text", Behaviour{}, SecretStatus{7, "", {}}, false,
       not_saved + "error code 7", false, false},
      // A failure after the token was saved takes it away again.
      {"config cannot be written", Behaviour{}, std::nullopt, true,
       "Could not save the website URL: Is a directory (os error 21)", false, false},
      {"install fails", with([](Behaviour& b) { b.install = "echo 'launchd said no' >&2; exit 4"; }),
       std::nullopt, false, "launchd said no", false, false},
      {"status fails", with([](Behaviour& b) { b.status = "echo ' status broke ' >&2; exit 1"; }),
       std::nullopt, false, "status broke", true, true, true},
  };
  // Each case gets a fresh HOME and store, so no token, file or entry carries over; use() rewrites
  // the shared script.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    EnvOverride home_variable("HOME", home.path());
    // A folder at the file's path makes writing the settings file fail with "Is a directory".
    if (c.folder_at_config_path) std::filesystem::create_directories(home / ".config/kestrove/config.json");
    MemorySecretStore store;
    if (c.refused_write) store.fail_writes(*c.refused_write);
    use(c.behaviour);

    const auto answer = pair_collector(store, "https://typed.example", "token");
    // Success is turned into "(success)", so one comparison covers both outcomes.
    EXPECT_EQ(answer.ok() ? std::string("(success)") : answer.failure(), c.failure);
    EXPECT_EQ(store.item("KESTROVE_COLLECTOR_TOKEN", "kestrove-collector").has_value(), c.token_saved);
    EXPECT_EQ(std::filesystem::is_regular_file(home / ".config/kestrove/config.json"), c.config_written);
    // Only the status case expects the folder: the entry is written after install, and a failing
    // status leaves the token, the settings file and the entry in place.
    EXPECT_EQ(std::filesystem::exists(home / kAutostartFolder), c.autostart_written);
  }
}

// A pairing that fails after saving the token leaves the computer as it
// was: the previous token and the previous settings file.
TEST_F(PairCollector, AFailedPairingPutsBackThePreviousTokenAndFile) {
  ASSERT_TRUE(pair_collector(store_, "https://first.example", "token-1").ok());
  const std::optional<std::string> first_config = config();
  write_file(work_ / "answer", R"({"serverUrl":"https://second.example"})");
  Behaviour failing_install;
  failing_install.install = "echo 'no timer' >&2; exit 4";
  use(failing_install);
  // The failing install's standard error becomes the failure text.
  EXPECT_EQ(pair_collector(store_, "https://second.example", "token-2").failure(), "no timer");
  EXPECT_EQ(saved_token(), "token-1");
  EXPECT_EQ(config(), first_config);

  // The settings file cannot be replaced: the token goes back as well.
  std::filesystem::remove(home_ / ".config/kestrove/config.json");
  // A folder now stands where the settings file was, so writing it fails even though the collector
  // accepted the pairing.
  std::filesystem::create_directories(home_ / ".config/kestrove/config.json");
  use(Behaviour{});
  EXPECT_EQ(pair_collector(store_, "https://second.example", "token-2").failure(),
            "Could not save the website URL: Is a directory (os error 21)");
  EXPECT_EQ(saved_token(), "token-1");
}

#if defined(__linux__)
// The settings folder on a full file system (a tiny tmpfs; the test needs
// the right to mount one and is skipped without it).
class FullDisk : public PairCollector {
 protected:
  void SetUp() override {
    PairCollector::SetUp();
    std::filesystem::create_directories(folder_);
    // An 8 KiB tmpfs over the settings folder, so a filled disk affects only that folder.
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8k,mode=0700") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << os_error_text(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    // A detaching unmount, which succeeds even while something still uses the mount.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }

  // Fills what is left of the file system.
  void fill() {
    const int fd = ::open((folder_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    // Writes until write returns 0 or fails, which on the tiny tmpfs means ENOSPC.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }

  // The settings folder, converted to a string for the mount and open calls.
  const std::string folder_ = home_ / ".config/kestrove";
  bool mounted_ = false;
};

// With the disk already full, the settings file is never created and the token saved just before
// it is taken away again.
TEST_F(FullDisk, AFirstPairingLeavesNoFileAndNoToken) {
  fill();
  const auto answer = pair_collector(store_, "https://typed.example", "token-1");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.failure(), "Could not save the website URL: " + os_error_text(ENOSPC));
  EXPECT_FALSE(std::filesystem::exists(home_ / ".config/kestrove/config.json"));
  EXPECT_EQ(saved_token(), std::nullopt);
  EXPECT_TRUE(pairing_missing(store_));
  // Frees the filled space before TearDown unmounts.
  std::filesystem::remove(folder_ + "/filler");
}

// The old settings file must survive whole, so a failing write may not truncate or replace it
// before the new content is safely stored.
TEST_F(FullDisk, ALaterPairingLeavesTheOldFileWholeAndTheOldToken) {
  ASSERT_TRUE(pair_collector(store_, "https://first.example", "token-1").ok());
  const std::optional<std::string> first_config = config();
  fill();
  write_file(work_ / "answer", R"({"serverUrl":"https://second.example"})");
  const auto answer = pair_collector(store_, "https://second.example", "token-2");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.failure(), "Could not save the website URL: " + os_error_text(ENOSPC));
  EXPECT_EQ(config(), first_config);
  EXPECT_EQ(saved_token(), "token-1");
  EXPECT_FALSE(pairing_missing(store_));
  std::filesystem::remove(folder_ + "/filler");
}
#endif

// A refusal from pair-check ends pairing before the secret store is touched and before install
// runs.
TEST_F(PairCollector, FailureBeforeTheKeychainRunsNothingMore) {
  Behaviour refusing;
  refusing.pair_check = "echo 'Invalid token.' >&2; exit 2";
  use(refusing);
  EXPECT_FALSE(pair_collector(store_, "https://typed.example", "token").ok());
  EXPECT_EQ(runs(), "pair-check\n");
  EXPECT_TRUE(store_.calls().empty());
  EXPECT_FALSE(installed());
}

// The autostart entry belongs to the session, not to pairing: one that
// cannot be written fails nothing, and the user is told why.
TEST_F(PairCollector, AutostartEntryThatCannotBeWrittenFailsNothingAndIsReported) {
  // Creates only the parent, so that a file can stand where the autostart folder belongs.
  std::filesystem::create_directories(std::filesystem::path(home_ / kAutostartFolder).parent_path());
  // A regular file here makes writing the entry fail with ENOTDIR.
  write_file(home_ / kAutostartFolder, "a file where the folder belongs");
  std::vector<std::string> notices;
  // The last argument receives notices that do not fail the pairing.
  const auto answer = pair_collector(store_, "https://typed.example", "token",
                                     [&](const std::string& notice) { notices.push_back(notice); });
  ASSERT_TRUE(answer.ok()) << answer.failure();
  EXPECT_EQ(answer.value(), nlohmann::json::parse(kStatus));
  EXPECT_EQ(runs(), "pair-check\ninstall\nstatus --json\n");
  EXPECT_TRUE(installed());
  // Exactly one notice: pairing succeeds and the user learns why the app will not start at login.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], std::string("Kestrove will not start by itself when you log in. ") + kAutostartWriteFailed +
                            os_error_text(ENOTDIR));
}

TEST_F(PairCollector, AutostartThatWorksReportsNothing) {
  std::vector<std::string> notices;
  ASSERT_TRUE(pair_collector(store_, "https://typed.example", "token",
                             [&](const std::string& notice) { notices.push_back(notice); })
                  .ok());
  EXPECT_TRUE(notices.empty());
  // An entry that exists is the user's: left as it is, and not a failure.
  write_file(home_ / kAutostartFile, "left by the user");
  ASSERT_TRUE(pair_collector(store_, "https://typed.example", "token",
                             [&](const std::string& notice) { notices.push_back(notice); })
                  .ok());
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(read_file(home_ / kAutostartFile), "left by the user");
}

// An empty string is still a string, so it is stored; fields other than serverUrl are left out of
// the settings file.
TEST_F(PairCollector, EmptyAddressFromTheCollectorIsStored) {
  write_file(work_ / "answer", R"({"serverUrl":"","extra":[1,2]})");
  ASSERT_TRUE(pair_collector(store_, "https://typed.example", "token").ok());
  EXPECT_EQ(config(), "{\n  \"serverUrl\": \"\"\n}\n");
}

TEST_F(PairCollector, SecondPairingReplacesTokenAndAddress) {
  ASSERT_TRUE(pair_collector(store_, "https://first.example", "token-1").ok());
  write_file(work_ / "answer", R"({"serverUrl":"https://second.example"})");
  ASSERT_TRUE(pair_collector(store_, "https://second.example", "token-2").ok());

  // Exactly one item: the second token replaced the first under the same name.
  const std::map<std::pair<std::string, std::string>, std::string> items = {
      {{"KESTROVE_COLLECTOR_TOKEN", "kestrove-collector"}, "token-2"}};
  EXPECT_EQ(store_.items(), items);
  EXPECT_EQ(config(), "{\n  \"serverUrl\": \"https://second.example\"\n}\n");
  // The runs file keeps growing across pairings, so it shows both full sequences.
  EXPECT_EQ(runs(), "pair-check\ninstall\nstatus --json\npair-check\ninstall\nstatus --json\n");
}

// The window opens unless both a token and a settings file exist, each under either the current
// name or the legacy one; an empty current file counts as damaged even with a legacy file beside
// it.
TEST(StartupPairingCheck, OpensTheSetupWindowUnlessPaired) {
  enum class Config { kNone, kCurrent, kLegacy, kNoHome, kDamaged, kDamagedBesideLegacy };
  using Name = std::pair<std::string, std::string>;
  struct Case {
    std::string name;
    std::optional<Name> token;
    Config config;
    bool window;
  };
  const Name current{"KESTROVE_COLLECTOR_TOKEN", "kestrove-collector"};
  const Name legacy{"VARNEL_COLLECTOR_TOKEN", "varnel-collector"};
  const std::vector<Case> cases = {
      {"fresh computer", std::nullopt, Config::kNone, true},
      {"token only", current, Config::kNone, true},
      {"config only", std::nullopt, Config::kCurrent, true},
      {"paired", current, Config::kCurrent, false},
      {"legacy token", legacy, Config::kCurrent, false},
      {"legacy config", current, Config::kLegacy, false},
      {"HOME unset", current, Config::kNoHome, true},
      {"damaged settings file", current, Config::kDamaged, true},
      {"damaged settings file beside a legacy one", current, Config::kDamagedBesideLegacy, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    // An empty value leaves HOME unset for the case.
    EnvOverride home_variable("HOME", c.config == Config::kNoHome ? std::nullopt
                                                                  : std::optional<std::string>(home.path()));
    const char* file = c.config == Config::kCurrent  ? ".config/kestrove"
                       : c.config == Config::kLegacy ? ".config/varnel-collector"
                                                     : nullptr;
    if (file != nullptr) {
      std::filesystem::create_directories(home / file);
      write_file(home / file + "/config.json", "{}");
    }
    if (c.config == Config::kDamaged || c.config == Config::kDamagedBesideLegacy) {
      std::filesystem::create_directories(home / ".config/kestrove");
      // An empty file is the damaged case, described as "it is empty".
      write_file(home / ".config/kestrove/config.json", "");
    }
    if (c.config == Config::kDamagedBesideLegacy) {
      std::filesystem::create_directories(home / ".config/varnel-collector");
      write_file(home / ".config/varnel-collector/config.json", "{}");
    }
    MemorySecretStore store;
    if (c.token) {
      ASSERT_TRUE(store.write(c.token->first, c.token->second, "t").ok());
    }
    FakeDesktop desktop;
    App app(desktop, store);

    ::testing::internal::CaptureStderr();
    startup_pairing_check(app);
    // The look-ups run on a worker; the window opens on the main thread.
    EXPECT_EQ(desktop.setup_window_requests(), 0);
    // wait_and_run runs the one task the worker posts back, and the setup window is asked for only
    // inside that task.
    EXPECT_EQ(desktop.wait_and_run(), 1);
    EXPECT_EQ(desktop.setup_window_requests(), c.window ? 1 : 0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // pairing_missing gives the same answer as the window decision.
    EXPECT_EQ(pairing_missing(store), c.window);
    // A damaged file is named on standard error and to the page.
    const bool damaged = c.config == Config::kDamaged || c.config == Config::kDamagedBesideLegacy;
    // The expected notice comes from damaged_config_notice itself, so the test checks where it
    // goes rather than its wording.
    const std::string notice = damaged_config_notice(home / ".config/kestrove/config.json", "it is empty");
    EXPECT_EQ(said, damaged ? "kestrove: " + notice + "\n" : "");
    EXPECT_EQ(current_settings_notice(), damaged ? std::optional<std::string>(notice) : std::nullopt);
    // The token check ran whatever the configuration check found.
    const auto calls = store.calls();
    // At least one find call, even in cases where the settings check alone would already open the
    // window.
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& call) { return call.op == "find"; }));
  }
}

// A paired computer whose secret store cannot be used: the window still
// opens (any failure counts as absent), but the user learns why, on
// standard error at once and in the page.
TEST(StartupPairingCheck, AStoreThatCannotBeUsedIsExplained) {
  struct Case {
    std::string name;
    SecretStatus read_failure;
    bool noticed;
  };
  // The first three are failures of the secret service that are explained to the user and end the
  // check after one read; the last gets no notice, and the check makes four reads.
  const std::vector<Case> cases = {
      {"no secret service", {2, "The name org.freedesktop.secrets was not provided by any .service files",
                             "g-dbus-error-quark"}, true},
      {"a dismissed unlock prompt", {2, "The collection holding the item is locked.", "secret-error"}, true},
      {"access denied", {9, "Access denied", "g-dbus-error-quark"}, true},
      {"another failure", {-25308, "User interaction is not allowed.", "OSStatus"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    EnvOverride home_variable("HOME", home.path());
    std::filesystem::create_directories(home / ".config/kestrove");
    write_file(home / ".config/kestrove/config.json", "{}");
    MemorySecretStore store;
    // Every read fails with this status until it is cleared.
    store.fail_reads(c.read_failure);
    FakeDesktop desktop;
    App app(desktop, store);

    ::testing::internal::CaptureStderr();
    startup_pairing_check(app);
    EXPECT_EQ(desktop.wait_and_run(), 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(desktop.setup_window_requests(), 1);
    // A store that cannot be used is asked once, not under every name.
    EXPECT_EQ(store.calls().size(), c.noticed ? 1u : 4u);

    // Maps the read failure to a notice, or to none when this failure is not explained.
    const std::optional<std::string> notice = keyring_notice(c.read_failure);
    ASSERT_EQ(notice.has_value(), c.noticed);
    EXPECT_EQ(said, c.noticed ? "kestrove: " + *notice + "\n" : "");
    // The page's first question gets the notice the check kept, without
    // asking the store (and its prompt) again; later ones ask it afresh.
    const size_t reads = store.calls().size();
    EXPECT_EQ(current_keyring_notice(app), notice);
    EXPECT_EQ(store.calls().size(), c.noticed ? reads : reads + 1);
    EXPECT_EQ(current_keyring_notice(app), notice);
    // An empty status lets reads succeed again.
    store.fail_reads({});
    EXPECT_EQ(current_keyring_notice(app), std::nullopt) << "a store that answers again";
  }
}

}  // namespace
}  // namespace kestrove
