/*
 * Tests the bridge that carries page commands into the app. dispatch_command takes a command name
 * and JSON arguments, and later hands a CommandAnswer to the reply callback it was given. Each
 * test pumps the fake desktop's main loop with wait_and_run until that answer comes. The Bridge
 * fixture joins an App to a FakeDesktop and an in-memory secret store, and puts a shell script in
 * the collector's place through KESTROVE_COLLECTOR_BIN, so each case controls what the collector
 * prints and how it exits. PageActions adds a temporary HOME and window-bound run stops. The
 * page-command log helpers are tested apart, without the app.
 */
#include "shell/bridge.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/fake/fake_desktop.h"
#include "platform/fake/memory_secret_store.h"
#include "app/app.h"
#include "base/json_read.h"
#include "base/process.h"
#include "collector/runner.h"
#include "test_support.h"

namespace kestrove {
namespace {

using nlohmann::json;
using testing::EnvOverride;
using testing::TempDir;
using testing::write_script;

class Bridge : public ::testing::Test {
 protected:
  // Each test starts with a tray icon under kTrayIconId, and creating it must return a false
  // result before any command runs.
  void SetUp() override { ASSERT_FALSE(desktop.create_tray_icon(kTrayIconId, nullptr)); }

  // Dispatches a call and runs the main loop until it is answered.
  CommandAnswer call(const std::string& name, const json& args) {
    // dispatch_command must return true, which means the name is known; the lambda only keeps the
    // answer for the loop below.
    std::optional<CommandAnswer> answer;
    EXPECT_TRUE(dispatch_command(app, name, args, [&](CommandAnswer a) { answer = std::move(a); }));
    // The loop waits at most 100 rounds of 200 ms, about 20 seconds. A call that never answers
    // then becomes a Failure, so the test fails instead of hanging.
    for (int i = 0; i < 100 && !answer; ++i) desktop.wait_and_run(200);
    if (!answer) return Failure{"no answer"};
    return *answer;
  }

  // Points the collector at a script that records its arguments and input.
  void use_collector(const std::string& body) {
    collector_.reset();  // puts the variable back before it is set again
    // Without the reset, the new override would record the previous script's path as the value to
    // restore.
    collector_ = std::make_unique<EnvOverride>("KESTROVE_COLLECTOR_BIN", write_script(dir / "collector", body));
  }

  // Members are built in declaration order, so desktop and secrets exist before app takes them.
  // collector_ comes last and is destroyed first.
  TempDir dir;
  FakeDesktop desktop;
  MemorySecretStore secrets;
  App app{desktop, secrets};
  std::unique_ptr<EnvOverride> collector_;
};

TEST_F(Bridge, ArgumentErrorsNameTheArgumentAndTheCommand) {
  // The script appends a line to a "ran" file each time it runs, so any case that got past
  // argument checking would leave that file behind.
  use_collector("echo ran >> \"$(dirname \"$0\")/ran\"; echo '{}'");
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  } cases[] = {
      {"pair_collector", R"({"serverUrl": "https://x"})",
       "invalid args `token` for command `pair_collector`: command pair_collector missing required key token"},
      {"pair_collector", R"({"token": "t"})",
       "invalid args `serverUrl` for command `pair_collector`: command pair_collector missing required key serverUrl"},
      // Read in order: the first argument that does not fit is the one named.
      {"pair_collector", R"({"serverUrl": 1, "token": 2})",
       "invalid args `serverUrl` for command `pair_collector`: type must be string, but is number"},
      {"pair_collector", R"({"serverUrl": null, "token": "t"})",
       "invalid args `serverUrl` for command `pair_collector`: type must be string, but is null"},
      {"pair_collector", R"({"ServerUrl": "https://x", "token": "t"})",
       "invalid args `serverUrl` for command `pair_collector`: command pair_collector missing required key serverUrl"},
      {"discover_service", R"({"serviceId": 5})",
       "invalid args `serviceId` for command `discover_service`: type must be string, but is number"},
      {"discover_service", R"({"serviceId": "s", "token": 5})",
       "invalid args `token` for command `discover_service`: type must be string or null, but is number"},
      {"configure_service", R"({"accountRef": "a"})",
       "invalid args `serviceId` for command `configure_service`: command configure_service missing required key "
       "serviceId"},
      {"configure_service", R"({"serviceId": "s", "accountRef": [], "resourceRef": 1})",
       "invalid args `accountRef` for command `configure_service`: type must be string or null, but is array"},
      {"configure_service", R"({"serviceId": "s", "url": {}})",
       "invalid args `url` for command `configure_service`: type must be string or null, but is object"},
      {"open_url", R"({})", "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_url", R"([])", "invalid args `url` for command `open_url`: command open_url missing required key url"},
  };
  // Key names are matched case-sensitively ("ServerUrl" counts as missing). A JSON array in place
  // of an object reports its first required key as missing.
  for (const Case& c : cases) {
    CommandAnswer answer = call(c.command, json::parse(c.args));
    ASSERT_FALSE(answer.ok()) << c.command << " " << c.args;
    EXPECT_EQ(answer.failure(), c.error);
  }
  // read_file gives nullopt for a file that does not exist.
  EXPECT_FALSE(testing::read_file(dir / "ran")) << "no body may run after an argument error";
  EXPECT_TRUE(desktop.opened_links().empty());
}

TEST_F(Bridge, UnknownCommandsAreNotHandled) {
  bool replied = false;
  // Names match exactly, so a name that differs only in capitals is not handled, and neither is an
  // empty name. dispatch_command returns false and never calls the reply.
  EXPECT_FALSE(dispatch_command(app, "Collector_status", json::object(), [&](CommandAnswer) { replied = true; }));
  EXPECT_FALSE(dispatch_command(app, "", json::object(), [&](CommandAnswer) { replied = true; }));
  EXPECT_FALSE(replied);
  // The not-found text is built apart from dispatch, for the caller to send when dispatch_command
  // returns false.
  EXPECT_EQ(command_not_found_text("delete_everything"), "Command delete_everything not found");
}

TEST_F(Bridge, OpenUrlOpensOnlySecureLinks) {
  struct Case {
    const char* url;
    bool opened;
  } cases[] = {
      {"https://console.example.com/tokens?x=1", true},
      {"https://", true},
      {"http://example.com", false},
      {"HTTPS://example.com", false},
      {" https://example.com", false},
      {"https:/", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const Case& c : cases) {
    CommandAnswer answer = call("open_url", {{"url", c.url}});
    if (c.opened) {
      ASSERT_TRUE(answer.ok()) << c.url;
      // A link that opens is answered with JSON null.
      EXPECT_TRUE(answer.value().is_null());
      EXPECT_EQ(desktop.opened_links().back(), c.url);
    } else {
      ASSERT_FALSE(answer.ok()) << c.url;
      EXPECT_EQ(answer.failure(), "Only secure web links can be opened.");
    }
  }
  EXPECT_EQ(desktop.opened_links().size(), 2u);

  // When the desktop fails to open a link, its error text reaches the page unchanged.
  desktop.set_open_link_failure("No such file or directory (os error 2)");
  CommandAnswer failed = call("open_url", {{"url", "https://x"}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.failure(), "No such file or directory (os error 2)");
}

TEST_F(Bridge, WorkerCommandsRunSideBySideOffTheMainThread) {
  // Each run marks itself started, then waits until both have started. Run
  // one after the other (or on the dispatching thread) they would time out.
  use_collector(R"SH(d=$(dirname "$0"); touch "$d/started.$$"
i=0; while [ "$(ls "$d" | grep -c '^started\.')" -lt 2 ]; do
  i=$((i+1)); [ $i -gt 400 ] && { echo "ran alone" >&2; exit 1; }; sleep 0.025; done
echo '{"together": true}')SH");
  // Both commands are dispatched before the loop runs once. Each script polls at most 400 times,
  // 25 ms apart (about 10 seconds), for two "started." marks. So both answers read "together" only
  // if the two runs were alive at the same time.
  std::vector<CommandAnswer> answers;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(dispatch_command(app, "collector_status", json::object(),
                                 [&](CommandAnswer a) { answers.push_back(std::move(a)); }));
  }
  for (int i = 0; i < 100 && answers.size() < 2; ++i) desktop.wait_and_run(200);
  ASSERT_EQ(answers.size(), 2u);
  for (const CommandAnswer& a : answers) {
    ASSERT_TRUE(a.ok()) << a.failure();
    EXPECT_EQ(a.value(), json::parse(R"({"together": true})"));
  }
}

TEST_F(Bridge, CollectorStatusAnswersTheStatusAndLeavesTheMenuAlone) {
  // The status answer goes to the page as the collector printed it. No menu is built and
  // web_app_address stays unset.
  use_collector(R"SH(echo '{"ok": true, "config": {"serverUrl": "https://d"}}')SH");
  const size_t menus_before = desktop.menus().size();
  CommandAnswer answer = call("collector_status", json::object());
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value()["config"]["serverUrl"], "https://d");
  EXPECT_EQ(desktop.menus().size(), menus_before);
  EXPECT_EQ(app.web_app_address.get(), std::nullopt);

  // The collector exits with code 4 after writing to standard error. The failure text is that
  // output with the surrounding spaces and newline trimmed.
  use_collector("echo '  broken  ' >&2; exit 4");
  CommandAnswer failed = call("collector_status", json::object());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.failure(), "broken");
}

// The script answers configure and then status, and status names the collector. The reply callback
// records the menu count when the answer arrives, so one menu more than before shows the menu was
// rebuilt before the page was answered.
TEST_F(Bridge, ConfigureRebuildsTheMenuBeforeAnsweringOnlyOnSuccess) {
  use_collector(R"SH(case "$1" in
  configure) cat > /dev/null; echo '{}';;
  run) exit 0;;
  status) echo '{"ok": true, "server": {"collector": "mini"}}';;
esac)SH");
  const size_t menus_before = desktop.menus().size();
  std::optional<size_t> menus_at_answer;
  ASSERT_TRUE(dispatch_command(app, "configure_service", {{"serviceId", "svc"}},
                               [&](CommandAnswer a) {
                                 ASSERT_TRUE(a.ok()) << a.failure();
                                 menus_at_answer = desktop.menus().size();
                               }));
  for (int i = 0; i < 100 && !menus_at_answer; ++i) desktop.wait_and_run(200);
  ASSERT_EQ(menus_at_answer, menus_before + 1);
  // The first menu line shows the collector name wrapped in the Unicode directional isolate marks
  // U+2068 and U+2069.
  EXPECT_EQ(desktop.last_menu()->front().text, "● \u2068mini\u2069");

  // It reads its input first: one that ends before the app has written it
  // fails with the write's error instead (see RunCollector.InputRefusedByTheCollector).
  use_collector("cat > /dev/null; echo 'no such service' >&2; exit 1");
  CommandAnswer failed = call("configure_service", {{"serviceId", "svc"}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.failure(), "no such service");
  // The failed configure builds no menu, so the count stays at one more than at the start.
  EXPECT_EQ(desktop.menus().size(), menus_before + 1);
}

// A collector whose pair-check for the first address waits until the file
// "go" exists (writing its pid first); any other pair-check answers at once.
// The address it confirms is the one it was given.
constexpr const char* kSlowFirstPairing = R"SH(d=$(dirname "$0"); echo "$1" >> "$d/log"
case "$1" in
  pair-check)
    input=$(cat)
    case "$input" in
      *first.example.test*) echo $$ > "$d/first.tmp"; mv "$d/first.tmp" "$d/first"
        while [ ! -e "$d/go" ]; do sleep 0.01; done
        echo '{"serverUrl": "https://first.example.test"}';;
      *) echo '{"serverUrl": "https://second.example.test"}';;
    esac;;
  status) echo '{"ok": true, "server": {"collector": "paired"}}';;
esac)SH";

class PageActions : public Bridge {
 protected:
  // Dispatches as a call from the window whose runs `window` stops.
  void dispatch_from(const std::shared_ptr<RunStop>& window, const std::string& name, const json& args,
                     std::optional<CommandAnswer>& answer) {
    // While this guard lives, the window's RunStop is current, so the run dispatch_command starts
    // is tied to that window.
    ScopedRunStop from_window(window);
    ASSERT_TRUE(dispatch_command(app, name, args, [&answer](CommandAnswer a) { answer = std::move(a); }));
  }
  void wait_for(const std::optional<CommandAnswer>& answer) {
    for (int i = 0; i < 100 && !answer; ++i) desktop.wait_and_run(200);
    ASSERT_TRUE(answer.has_value());
  }
  // The token is looked up in the in-memory store under this name and service. config() reads the
  // settings file under the temporary HOME and gives nullopt when it is absent.
  std::optional<std::string> saved_token() const { return secrets.item("KESTROVE_COLLECTOR_TOKEN", "kestrove-collector"); }
  std::optional<std::string> config() const { return testing::read_file(home / ".config/kestrove/config.json"); }

  // home comes before home_variable so its path exists when HOME is set to it.
  TempDir home;
  EnvOverride home_variable{"HOME", home.path()};
};

// Closing the window during a slow pair-check ends that run and saves
// nothing, even though the collector would have answered.
TEST_F(PageActions, ClosingTheWindowEndsItsPairingAndSavesNothing) {
  use_collector(kSlowFirstPairing);
  auto window = std::make_shared<RunStop>();
  const size_t menus_before = desktop.menus().size();
  std::optional<CommandAnswer> answer;
  dispatch_from(window, "pair_collector", {{"serverUrl", "https://first.example.test"}, {"token", "first-token"}},
                answer);
  // The script writes its pid to a temporary file and then moves it to "first", so once the file
  // shows up it already holds the whole pid.
  testing::await_file(dir / "first");
  window->stop();
  // Writing "go" would let the script finish, had it lived. The answer must still be the stop
  // text, and the recorded pid must be gone, so the stop ended the process.
  testing::write_file(dir / "go", "");
  wait_for(answer);
  ASSERT_FALSE(answer->ok());
  EXPECT_EQ(answer->failure(), kRunStoppedText);
  EXPECT_TRUE(testing::gone(std::stoi(testing::read_file(dir / "first").value())));
  EXPECT_EQ(saved_token(), std::nullopt);
  EXPECT_EQ(config(), std::nullopt);
  EXPECT_EQ(desktop.menus().size(), menus_before);
  // The log has a single pair-check line: no status run followed, just as no token, settings file
  // or menu appeared.
  EXPECT_EQ(testing::read_file(dir / "log"), "pair-check\n");
}

// A pairing begun in a new window while the first still runs supersedes it:
// the first ends, and its late answer never lands over the second's.
TEST_F(PageActions, ANewerPairingSupersedesTheOlderOne) {
  use_collector(kSlowFirstPairing);
  auto first_window = std::make_shared<RunStop>();
  std::optional<CommandAnswer> first;
  dispatch_from(first_window, "pair_collector",
                {{"serverUrl", "https://first.example.test"}, {"token", "first-token"}}, first);
  testing::await_file(dir / "first");
  auto second_window = std::make_shared<RunStop>();
  std::optional<CommandAnswer> second;
  dispatch_from(second_window, "pair_collector",
                {{"serverUrl", "https://second.example.test"}, {"token", "second-token"}}, second);
  // The second pairing answers at once while the first is still blocked. Only then is "go"
  // written, so the first's late answer comes second.
  wait_for(second);
  ASSERT_TRUE(second->ok()) << second->failure();
  testing::write_file(dir / "go", "");
  wait_for(first);
  ASSERT_FALSE(first->ok());
  EXPECT_EQ(first->failure(), kRunStoppedText);
  // The token, settings and menu all come from the second pairing. The first's late confirmation
  // changed nothing.
  EXPECT_EQ(saved_token(), "second-token");
  EXPECT_EQ(config(), "{\n  \"serverUrl\": \"https://second.example.test\"\n}\n");
  EXPECT_EQ(desktop.last_menu()->front().text, "● \u2068paired\u2069");
}

// A discovery whose window closes before it has answered saves no token.
TEST_F(PageActions, ClosingTheWindowDuringADiscoverySavesNoToken) {
  // The script blocks until "go" exists and would then name a secret, so any token saved here
  // would show up under that name.
  use_collector(R"SH(d=$(dirname "$0"); cat > /dev/null; touch "$d/asked"
while [ ! -e "$d/go" ]; do sleep 0.01; done; echo '{"secretName": "VENDOR_TOKEN"}')SH");
  auto window = std::make_shared<RunStop>();
  std::optional<CommandAnswer> answer;
  dispatch_from(window, "discover_service", {{"serviceId", "svc"}, {"token", "vendor-token"}}, answer);
  testing::await_file(dir / "asked");
  window->stop();
  testing::write_file(dir / "go", "");
  wait_for(answer);
  ASSERT_FALSE(answer->ok());
  EXPECT_EQ(answer->failure(), kRunStoppedText);
  EXPECT_EQ(secrets.item("VENDOR_TOKEN", "kestrove-collector"), std::nullopt);
}

// A collector's answer nested as deeply as the reader allows travels to the
// page and into the menu; one nested a hundred thousand levels deep is a
// failure text, and the app is still there to answer.
TEST_F(Bridge, DeeplyNestedAnswersAreRefusedNotFatal) {
  std::string at_limit = "0";
  // This builds a value nested exactly kMaxJsonDepth levels: the 0 gets limit-1 arrays, then one
  // object outside them. With a limit of 3 it goes "0", "[0]", "[[0]]", and then {"ok": true,
  // "deep": [[0]]}, which is three containers.
  for (int i = 0; i < kMaxJsonDepth - 1; ++i) at_limit = "[" + at_limit + "]";
  at_limit = R"({"ok": true, "deep": )" + at_limit + "}";
  testing::write_file(dir / "at-limit", at_limit);
  // A hundred thousand opening brackets and then as many closing ones.
  testing::write_file(dir / "too-deep", std::string(100000, '[') + std::string(100000, ']'));
  // The file named in "answer" chooses what status prints, so one script serves both depths.
  // configure_service runs status after configure, so its answer carries the same output.
  use_collector(R"SH(d=$(dirname "$0"); case "$1" in
  configure) cat > /dev/null; echo '{}';;
  run) exit 0;;
  status) cat "$d/$(cat "$d/answer")";;
esac)SH");
  const std::string too_deep =
      "unreadable collector response: JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";

  testing::write_file(dir / "answer", "too-deep");
  // Both commands must turn the too-deep output into the depth failure text. The later calls show
  // the app still answers after it.
  for (const char* command : {"collector_status", "configure_service"}) {
    CommandAnswer answer = call(command, {{"serviceId", "svc"}});
    ASSERT_FALSE(answer.ok()) << command;
    EXPECT_EQ(answer.failure(), too_deep) << command;
  }

  testing::write_file(dir / "answer", "at-limit");
  for (const char* command : {"collector_status", "configure_service"}) {
    CommandAnswer answer = call(command, {{"serviceId", "svc"}});
    ASSERT_TRUE(answer.ok()) << command << ": " << answer.failure();
    EXPECT_EQ(answer.value(), json::parse(at_limit)) << command;
  }
}

TEST(PageCommandLog, WantedUnlessUnsetEmptyOrZero) {
  // Only unset, empty and "0" turn the log off; any other value, even "yes", turns it on.
  EXPECT_FALSE(page_command_log_wanted(nullptr));
  EXPECT_FALSE(page_command_log_wanted(""));
  EXPECT_FALSE(page_command_log_wanted("0"));
  EXPECT_TRUE(page_command_log_wanted("1"));
  EXPECT_TRUE(page_command_log_wanted("yes"));
}

TEST(PageCommandLog, LogsEachNameAndNeverTheArguments) {
  std::vector<std::string> lines;
  std::vector<std::string> handled;
  // The inner handler declines "missing" by returning false. Any other name is recorded and
  // answered at once.
  PageCommandHandler inner = [&](const std::string& name, const json&, std::function<void(bool, json)> reply) {
    if (name == "missing") return false;
    handled.push_back(name);
    reply(true, json(nullptr));
    return true;
  };
  PageCommandHandler logged = logging_page_commands(inner, [&](const std::string& line) { lines.push_back(line); });

  int replies = 0;
  auto reply = [&](bool, json) { ++replies; };
  // The wrapper writes each name before passing the call on, so the unknown name is logged but
  // never handled, and the reply runs twice. No line may contain the "kst_" prefix the token
  // arguments carry.
  EXPECT_TRUE(logged("collector_status", json::object(), reply));
  EXPECT_TRUE(logged("pair_collector", json{{"serverUrl", "https://x.example"}, {"token", "kst_secret"}}, reply));
  EXPECT_FALSE(logged("missing", json{{"token", "kst_other"}}, reply));  // unknown names are logged too

  EXPECT_EQ(lines, (std::vector<std::string>{"page command: collector_status", "page command: pair_collector",
                                             "page command: missing"}));
  EXPECT_EQ(handled, (std::vector<std::string>{"collector_status", "pair_collector"}));
  EXPECT_EQ(replies, 2);
  for (const std::string& line : lines) EXPECT_EQ(line.find("kst_"), std::string::npos) << line;
}

TEST(PageCommandLog, ANameCannotWriteLinesOfItsOwn) {
  struct Case {
    std::string name;
    std::string line;
  };
  // Built apart from the table: GCC 14 warns falsely (-Warray-bounds,
  // -Wstringop-overflow) on a string concatenation inside an array's
  // initializer.
  const std::string longest = std::string("page command: ") + std::string(64, 'n');
  const Case cases[] = {
      {"open_url", "page command: open_url"},
      {"", "page command: "},
      {"a\npage command: pair_collector", "page command: a?page?command??pair_collector"},
      {std::string("x\0y\x1b[2J", 7), "page command: x?y??2J"},
      {"caf\xc3\xa9", "page command: caf??"},
      {std::string(1000, 'n'), longest},
  };
  for (const Case& c : cases) EXPECT_EQ(page_command_log_line(c.name), c.line);
}

// The page asks beside every status whether the settings file reads; a
// pairing that replaces a damaged one takes the notice away.
TEST_F(Bridge, SettingsNoticeNamesADamagedFileUntilItIsReplaced) {
  // HOME points at the test folder. A missing file gives null, and "[]" is JSON but not an object,
  // so it gets a notice naming the path. A file holding an object clears the notice again.
  EnvOverride home("HOME", dir.path());
  EXPECT_EQ(call("settings_notice", json::object()).value(), json(nullptr)) << "no file yet";
  std::filesystem::create_directories(dir / ".config/kestrove");
  testing::write_file(dir / ".config/kestrove/config.json", "[]");
  EXPECT_EQ(call("settings_notice", json::object()).value(),
            json("The settings file " + dir / ".config/kestrove/config.json" +
                 " could not be read: it does not hold a JSON object. Connecting again replaces it."));
  testing::write_file(dir / ".config/kestrove/config.json", "{\"serverUrl\": \"https://a.example\"}");
  EXPECT_EQ(call("settings_notice", json::object()).value(), json(nullptr));
}

}  // namespace
}  // namespace kestrove
