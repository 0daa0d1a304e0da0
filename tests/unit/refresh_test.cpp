/*
 * Tests refresh_status and the menu actions against a shell-script collector chosen through
 * KESTROVE_COLLECTOR_BIN. A refresh shows a placeholder menu, runs the collector off the calling
 * thread, and sets the status menu when it ends. app.refresh_busy stays set until then, and the
 * test loop runs queued desktop work until it clears. A poll runs the collector's run command
 * before status. A poll asked for during a refresh is kept once in app.poll_pending. The file also
 * checks the KESTROVE_REFRESH_SECONDS parsing and the dispatch of menu identifiers.
 */
#include "collector/refresh.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_desktop.h"
#include "platform/fake/memory_secret_store.h"
#include "app/app.h"
#include "shell/menu_actions.h"
#include "test_support.h"

namespace kestrove {
namespace {

using testing::EnvOverride;
using testing::TempDir;
using testing::read_file;
using testing::write_script;

class Refresh : public ::testing::Test {
 protected:
  // The tray icon must exist before any refresh, or the fake desktop drops every menu, as the
  // headless test shows.
  void SetUp() override { ASSERT_FALSE(desktop.create_tray_icon(kTrayIconId, nullptr)); }

  // A collector that logs its arguments, and answers `status --json` only
  // once the file "go" exists.
  void use_gated_collector() {
    // The script appends its arguments to log, exits 0 at once for anything but status, and for
    // status waits for the go file and then prints a status whose collector "mini" becomes the
    // first menu line; the override lasts as long as collector_.
    collector_ = std::make_unique<EnvOverride>(
        "KESTROVE_COLLECTOR_BIN", write_script(dir / "collector", R"SH(d=$(dirname "$0"); echo "$*" >> "$d/log"
[ "$1" = status ] || exit 0
while [ ! -e "$d/go" ]; do sleep 0.01; done
echo '{"ok": true, "server": {"collector": "mini"}}')SH"));
  }

  void open_gate() { testing::write_file(dir / "go", ""); }

  void wait_until_idle() {
    // At most 100 rounds of waiting and running queued desktop work, then the flag must be clear.
    for (int i = 0; i < 100 && app.refresh_busy.load(); ++i) desktop.wait_and_run(200);
    ASSERT_FALSE(app.refresh_busy.load());
  }

  // Requires that a menu has been set, since last_menu is dereferenced.
  std::string first_line() const { return desktop.last_menu()->front().text; }

  TempDir dir;
  FakeDesktop desktop;
  MemorySecretStore secrets;
  App app{desktop, secrets};
  std::unique_ptr<EnvOverride> collector_;
};

// The placeholder is set before the collector answers, and busy holds until the gate opens; the
// second argument false means no run is made, only status --json.
TEST_F(Refresh, ShowsThePlaceholderThenTheStatus) {
  use_gated_collector();
  refresh_status(app, false);
  EXPECT_TRUE(app.refresh_busy.load());
  EXPECT_EQ(first_line(), "Refreshing…");
  open_gate();
  wait_until_idle();
  EXPECT_EQ(first_line(), "● \u2068mini\u2069");
  EXPECT_EQ(read_file(dir / "log"), "status --json\n");
}

// Refreshes asked for during a refresh are dropped; a poll is remembered,
// once, and runs when the refresh ends.
TEST_F(Refresh, APollDuringARefreshRunsOnceAfterIt) {
  // Of the two refreshes only the first runs, and the two polls collapse into one pending poll.
  use_gated_collector();
  handle_menu_action(app, "refresh");
  handle_menu_action(app, "refresh");
  handle_menu_action(app, "poll");
  handle_menu_action(app, "poll");
  EXPECT_EQ(first_line(), "Refreshing…");
  EXPECT_EQ(read_file(dir / "log"), std::nullopt) << "nothing started but the first status";
  open_gate();
  // Waits until the pending poll has run the collector and read the status again.
  for (int i = 0; i < 100 && read_file(dir / "log") != "status --json\nrun\nstatus --json\n"; ++i) {
    desktop.wait_and_run(200);
  }
  wait_until_idle();
  EXPECT_EQ(read_file(dir / "log"), "status --json\nrun\nstatus --json\n");
  // The poll's placeholder came after the first status.
  const std::vector<MenuModel> menus = desktop.menus();
  ASSERT_GE(menus.size(), 4u);
  EXPECT_EQ(menus[menus.size() - 3].front().text, "● \u2068mini\u2069");
  EXPECT_EQ(menus[menus.size() - 2].front().text, "Polling vendors…");
  EXPECT_EQ(first_line(), "● \u2068mini\u2069");
  EXPECT_FALSE(app.poll_pending.load());
}

// A status run that does not answer ends at its limit; the menu says so, the
// flag clears, and the next refresh reads the status again.
TEST_F(Refresh, AStuckStatusShowsTheLimitAndTheNextRefreshRecovers) {
  // A one-second limit with the gate closed makes the status run time out; the message says "1
  // second" in the singular.
  EnvOverride limit("KESTROVE_COLLECTOR_TIMEOUT_SECONDS", "1");
  use_gated_collector();
  refresh_status(app, false);
  wait_until_idle();
  auto menu = *desktop.last_menu();
  EXPECT_EQ(menu[0].text, "Collector not reachable");
  EXPECT_EQ(menu[1].text, "The collector did not answer within 1 second and was stopped.");
  open_gate();
  handle_menu_action(app, "refresh");
  EXPECT_EQ(first_line(), "Refreshing…");
  wait_until_idle();
  EXPECT_EQ(first_line(), "● \u2068mini\u2069");
  // Two status runs: the one stopped at the limit and the one after the gate opened.
  EXPECT_EQ(read_file(dir / "log"), "status --json\nstatus --json\n");
}

// A poll shows its own placeholder and logs run before status --json.
TEST_F(Refresh, PollRunsTheCollectorFirst) {
  use_gated_collector();
  open_gate();
  handle_menu_action(app, "poll");
  EXPECT_EQ(first_line(), "Polling vendors…");
  wait_until_idle();
  EXPECT_EQ(read_file(dir / "log"), "run\nstatus --json\n");
  EXPECT_EQ(first_line(), "● \u2068mini\u2069");
}

// The timer's refreshes put up the placeholder only where the desktop wants
// it; without it the menu goes straight from one status to the next.
TEST_F(Refresh, TimedRefreshShowsThePlaceholderOnlyWhereTheDesktopWantsIt) {
  use_gated_collector();
  for (bool wanted : {true, false}) {
    SCOPED_TRACE(wanted ? "placeholder wanted" : "no placeholder");
    desktop.set_placeholder_on_timed_refresh(wanted);
    const std::size_t menus_before = desktop.menus().size();
    // The third argument marks the refresh as timed, so the placeholder depends on the desktop
    // setting; without it one menu is added, not two.
    refresh_status(app, false, true);
    EXPECT_TRUE(app.refresh_busy.load());
    EXPECT_EQ(desktop.menus().size(), menus_before + (wanted ? 1 : 0));
    if (wanted) {
      EXPECT_EQ(first_line(), "Refreshing…");
    }
    open_gate();
    wait_until_idle();
    EXPECT_EQ(desktop.menus().size(), menus_before + (wanted ? 2 : 1));
    EXPECT_EQ(first_line(), "● \u2068mini\u2069");
  }
  // A refresh the user asks for always shows it.
  desktop.set_placeholder_on_timed_refresh(false);
  // Removing go makes the collector block again, so the placeholder is still the last menu when it
  // is checked.
  std::filesystem::remove(dir / "go");
  handle_menu_action(app, "refresh");
  EXPECT_EQ(first_line(), "Refreshing…");
  open_gate();
  wait_until_idle();
}

// Even when no menu can be set, the flag must clear, or every later refresh would be dropped as
// busy.
TEST_F(Refresh, FlagIsClearedWhenTheMenuCannotBeSet) {
  use_gated_collector();
  open_gate();
  FakeDesktop no_icon;  // no status-bar icon: every menu is dropped
  App headless(no_icon, secrets);
  refresh_status(headless, false);
  for (int i = 0; i < 100 && headless.refresh_busy.load(); ++i) no_icon.wait_and_run(200);
  EXPECT_FALSE(headless.refresh_busy.load());
  EXPECT_TRUE(no_icon.menus().empty());
}

TEST_F(Refresh, AFailedRunStillReadsTheStatus) {
  // This script fails run with status 3 and fails status with status 1 and padded standard error,
  // so both failures are reported at once.
  collector_ = std::make_unique<EnvOverride>("KESTROVE_COLLECTOR_BIN", write_script(dir / "collector", R"SH(
[ "$1" = run ] && { echo "vendor down" >&2; exit 3; }
echo "  warming up  " >&2; exit 1)SH"));
  refresh_status(app, true);
  wait_until_idle();
  // The probe's own failure text: the trimmed standard error.
  auto menu = *desktop.last_menu();
  EXPECT_EQ(menu[0].text, "Collector not reachable");
  EXPECT_EQ(menu[1].text, "warming up");
  // The failed run is told once, in a notification of its own.
  const auto notifications = desktop.notifications();
  ASSERT_EQ(notifications.size(), 1u);
  EXPECT_EQ(notifications[0].title, "Kestrove");
  EXPECT_EQ(notifications[0].message, "Polling your vendors failed: The collector exited with status 3.");
  EXPECT_FALSE(notifications[0].has_open_action);
}

TEST_F(Refresh, ASuccessfulPollNotifiesNothing) {
  use_gated_collector();
  open_gate();
  refresh_status(app, true);
  wait_until_idle();
  EXPECT_TRUE(desktop.notifications().empty());
}

// Only plain digits from 1 to 3600 are accepted; unset gives 60 with no problem; empty, signed,
// suffixed, space-led or overflowing values give 60 and a problem message.
TEST(RefreshPeriod, TheVariableSetsWholeSecondsWithinBounds) {
  struct Case {
    const char* value;
    unsigned seconds;
    bool problem;
  };
  const Case cases[] = {{nullptr, 60, false}, {"5", 5, false},   {"1", 1, false},     {"3600", 3600, false},
                        {"0", 60, true},      {"3601", 60, true}, {"", 60, true},     {"-5", 60, true},
                        {"5s", 60, true},     {" 5", 60, true},   {"99999999999", 60, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    const RefreshPeriod period = refresh_period(c.value);
    EXPECT_EQ(period.seconds, c.seconds);
    EXPECT_EQ(period.problem.has_value(), c.problem);
  }
  EXPECT_EQ(refresh_period("x").problem,
            "KESTROVE_REFRESH_SECONDS must be a whole number of seconds from 1 to 3600; refreshing every 60 seconds");
}

TEST(MenuActions, EachIdentifierDoesItsJob) {
  FakeDesktop desktop;
  MemorySecretStore secrets;
  App app(desktop, secrets);
  ASSERT_FALSE(desktop.create_tray_icon(kTrayIconId, nullptr));

  // Identifiers match exactly: case, a trailing space, an empty id and menu line ids do nothing.
  for (const char* ignored : {"line-● mini", "Setup", "setup ", "", "open", "line-"}) handle_menu_action(app, ignored);
  EXPECT_EQ(desktop.setup_window_requests(), 0);
  EXPECT_TRUE(desktop.opened_links().empty());
  EXPECT_EQ(desktop.quit_code(), std::nullopt);

  handle_menu_action(app, "setup");
  EXPECT_EQ(desktop.setup_window_requests(), 1);

  // Only web addresses are handed to the link handler.
  for (const char* address : {"https://dash.example", "http://localhost:8080", "", "/etc/passwd",
                              "--help", "file:///tmp/x", "javascript:alert(1)"}) {
    app.web_app_address.set(address);
    handle_menu_action(app, "open");
  }
  EXPECT_EQ(desktop.opened_links(), (std::vector<std::string>{"https://dash.example", "http://localhost:8080"}));

  // quit asks the desktop to quit with code 0.
  handle_menu_action(app, "quit");
  EXPECT_EQ(desktop.quit_code(), 0);
}

}  // namespace
}  // namespace kestrove
