/*
 * Checks how collector status becomes tray menu entries. Each status, a parsed JSON value or a
 * Failure text, goes through status_menu_model, and the resulting MenuModel is reduced by describe
 * to one short string per entry. That list is compared with the case's head lines plus the fixed
 * tail from with_tail. Further tests check how collector names are cleaned, how build_status_menu
 * remembers the web app address, how tray_state decides attention and title, and what the busy
 * placeholder menu contains.
 */
#include "collector/status_menu.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_desktop.h"
#include "platform/fake/memory_secret_store.h"
#include "app/app.h"

namespace kestrove {
namespace {

using nlohmann::json;

// The directional isolates around a name, written as ⟨ and ⟩.
std::string marked(std::string text) {
  for (const auto& [isolate, mark] : {std::pair{"\u2068", "⟨"}, std::pair{"\u2069", "⟩"}}) {
    // The next search starts at `at` again rather than after it. The loop still ends because
    // neither bracket contains an isolate character.
    for (size_t at = text.find(isolate); at != std::string::npos; at = text.find(isolate, at)) {
      // The isolate's UTF-8 byte length sets how many bytes are replaced; the mark can have a
      // different length.
      text.replace(at, std::string_view(isolate).size(), mark);
    }
  }
  return text;
}

// A menu written compactly: "L text" is a status line (disabled, identifier
// "line-" + text), "A id text" an enabled action, "-" a separator.
std::vector<std::string> describe(const MenuModel& menu) {
  // Every disabled non-separator entry is read as a status line. Its id must be "line-" plus its
  // exact text, checked before the isolates are marked. A mismatch fails the test but the
  // description is still built.
  std::vector<std::string> out;
  for (const MenuEntry& e : menu) {
    if (e.kind == MenuEntry::Kind::kSeparator) {
      out.push_back("-");
    } else if (!e.enabled) {
      EXPECT_EQ(e.id, "line-" + e.text);
      out.push_back("L " + marked(e.text));
    } else {
      out.push_back("A " + e.id + " " + e.text);
    }
  }
  return out;
}

// Adds the lines every status menu ends with: a separator, setup, poll and refresh, then "Open web
// app" only when `open` is true, then a separator and Quit. Head {"L ○ Not connected"} with open
// false gives seven lines.
std::vector<std::string> with_tail(std::vector<std::string> head, bool open) {
  for (const char* line : {"-", "A setup Open project setup…", "A poll Poll now", "A refresh Refresh status"}) {
    head.push_back(line);
  }
  if (open) head.push_back("A open Open web app");
  head.push_back("-");
  head.push_back("A quit Quit");
  return head;
}

struct MenuCase {
  const char* name;
  // When status is nullptr, `failure` holds the text wrapped in a Failure.
  const char* status;  // JSON text; nullptr for a failure
  const char* failure;
  std::vector<std::string> head;
};

// Has one service that is satisfied and fully mapped (shown with ✓) and one that is neither (shown
// with …). Its config.serverUrl is the address the build_status_menu tests expect to be
// remembered.
const char* const kExampleStatus = R"({
  "ok": true,
  "server": {"collector": "studio-mini", "ok": true, "services": [
    {"satisfiedBy": "KEY", "mappingComplete": true, "product": {"name": "Atlas"}, "connector": "billing"},
    {"product": {"name": "Atlas"}, "connector": "storage"}]},
  "lastRun": {"lastSuccessAt": "2024-05-01T10:00:00Z"},
  "config": {"serverUrl": "https://dash.example"}})";

// The cases set these rules. A collector name that is not a string means "Not connected". ●
// appears only when top-level ok is exactly true. Services are hidden unless server.ok is exactly
// true. An empty services array still adds a separator. Blank or non-string product and connector
// names become "Project" and "?".
const MenuCase kMenuCases[] = {
    {"example", kExampleStatus, nullptr,
     {"L ● ⟨studio-mini⟩", "L Last run  2024-05-01T10:00:00Z", "-", "L ✓ ⟨Atlas⟩ · ⟨billing⟩", "L … ⟨Atlas⟩ · ⟨storage⟩"}},
    {"empty_failure", nullptr, "", {"L Collector not reachable", "L "}},
    {"multi_line_failure", nullptr, "first\nsecond", {"L Collector not reachable", "L first\nsecond"}},
    {"null_status", "null", nullptr, {"L ○ Not connected"}},
    {"array_status", "[1,2]", nullptr, {"L ○ Not connected"}},
    {"ok_without_server", R"({"ok": true})", nullptr, {"L ○ Not connected"}},
    {"collector_not_string", R"({"ok": true, "server": {"collector": 7}})", nullptr, {"L ○ Not connected"}},
    {"ok_false_with_collector", R"({"ok": false, "server": {"collector": "mini"}})", nullptr, {"L ○ ⟨mini⟩"}},
    {"ok_not_boolean", R"({"ok": "true", "server": {"collector": "mini"}})", nullptr, {"L ○ ⟨mini⟩"}},
    {"server_not_ok_hides_services",
     R"({"ok": true, "server": {"collector": "m", "ok": false, "services": [{"connector": "x"}]}})", nullptr,
     {"L ● ⟨m⟩"}},
    {"server_ok_not_boolean_hides_services",
     R"({"ok": true, "server": {"collector": "m", "ok": 1, "services": [{"connector": "x"}]}})", nullptr,
     {"L ● ⟨m⟩"}},
    {"empty_services", R"({"ok": true, "server": {"collector": "m", "ok": true, "services": []}})", nullptr,
     {"L ● ⟨m⟩", "-"}},
    {"services_not_array", R"({"ok": true, "server": {"collector": "m", "ok": true, "services": {}}})", nullptr,
     {"L ● ⟨m⟩"}},
    {"service_defaults_and_marks",
     R"({"server": {"collector": "m", "ok": true, "services": [
         5,
         {"satisfiedBy": "K", "mappingComplete": false, "product": {"name": 3}, "connector": 4},
         {"mappingComplete": true, "product": "Atlas", "connector": "c"},
         {"satisfiedBy": 1, "mappingComplete": true, "product": {"name": "P"}, "connector": "c"},
         {"satisfiedBy": "", "mappingComplete": true, "product": {"name": ""}, "connector": ""}]}})",
     nullptr,
     {"L ○ ⟨m⟩", "-", "L … Project · ?", "L … Project · ?", "L … Project · ⟨c⟩", "L … ⟨P⟩ · ⟨c⟩", "L ✓ Project · ?"}},
    {"last_run_without_time", R"({"lastRun": {"lastSuccess": "x"}})", nullptr, {"L ○ Not connected"}},
    {"last_run_time_not_string", R"({"lastRun": {"lastSuccessAt": 12}})", nullptr, {"L ○ Not connected"}},
    {"empty_actions", R"({"actions": []})", nullptr, {"L ○ Not connected"}},
    {"actions_without_messages", R"({"actions": [{}, {"message": 1}, "text"]})", nullptr,
     {"L ○ Not connected", "-"}},
    {"actions", R"({"actions": [{"message": "Renew the Stratus key"}, {}, {"message": "Second"}]})", nullptr,
     {"L ○ Not connected", "-", "L Renew the Stratus key", "L Second"}},
};

// Test names show the case's name, not its bytes.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class StatusMenuTable : public ::testing::TestWithParam<MenuCase> {};

// Each case runs twice, without and with a web app address; only the tail's "Open web app" line
// differs.
TEST_P(StatusMenuTable, BuildsTheExpectedEntries) {
  const MenuCase& c = GetParam();
  StatusResult result = c.status ? StatusResult(json::parse(c.status)) : StatusResult(Failure{c.failure});
  for (bool address : {false, true}) {
    EXPECT_EQ(describe(status_menu_model(result, address)), with_tail(c.head, address)) << "address " << address;
  }
}

// The generator uses each case's name as the test name, so every name must contain only letters,
// digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, StatusMenuTable, ::testing::ValuesIn(kMenuCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Names as the collector sent them reach the menu whole, bounded and in
// the line's order: a NUL cuts nothing, a blank name is no name.
TEST(StatusMenu, NamesFromTheCollector) {
  const std::string rtl = "\u05D0\u05D8\u05DC\u05E1";
  json status = {{"server",
                  {{"collector", std::string("mini\0box", 8)},
                   {"ok", true},
                   {"services", json::array({
                                    {{"product", {{"name", "   "}}}, {"connector", "\t"}},
                                    {{"product", {{"name", std::string(500, 'x')}}},
                                     {"connector", std::string("bill\0ing\x1b[0m", 12)}},
                                    {{"product", {{"name", rtl}}}, {"connector", "c"}},
                                })}}}};
  // The NUL and the escape byte each become U+FFFD without cutting the text. The 500-character
  // product name is cut to 63 characters plus an ellipsis. A product name of spaces and a
  // connector of a tab fall back to "Project" and "?".
  EXPECT_EQ(describe(status_menu_model(status, false)),
            with_tail({"L ○ ⟨mini\uFFFDbox⟩", "-", "L … Project · ?",
                       "L … ⟨" + std::string(63, 'x') + "…⟩ · ⟨bill\uFFFDing\uFFFD[0m⟩", "L … ⟨" + rtl + "⟩ · ⟨c⟩"},
                      false));
  // A failure text or an action's message keeps what follows a NUL.
  EXPECT_EQ(describe(status_menu_model(Failure{std::string("no\0 route", 9)}, false)),
            with_tail({"L Collector not reachable", "L no\uFFFD route"}, false));
  EXPECT_EQ(describe(status_menu_model(
                json{{"actions", json::array({{{"message", std::string("Run\0 me\x1b", 8)}}})}}, false)),
            with_tail({"L ○ Not connected", "-", "L Run\uFFFD me\uFFFD"}, false));
  // A collector name of white space is none.
  EXPECT_EQ(describe(status_menu_model(json{{"ok", true}, {"server", {{"collector", " \n"}}}}, false)),
            with_tail({"L ○ Not connected"}, false));
}

TEST(BuildStatusMenu, RemembersTheAddressAndKeepsItAfterAFailure) {
  FakeDesktop desktop;
  MemorySecretStore secrets;
  App app(desktop, secrets);
  // A falsy return means the icon was created; without an icon, build_status_menu records no menu.
  ASSERT_FALSE(desktop.create_tray_icon(kTrayIconId, nullptr));

  build_status_menu(app, json::parse(kExampleStatus));
  EXPECT_EQ(app.web_app_address.get(), "https://dash.example");
  // The tail ends with "open", a separator and "quit", so the third entry from the end is the
  // address action.
  EXPECT_EQ(desktop.last_menu()->at(desktop.last_menu()->size() - 3).id, "open");

  // A failure carries no config, yet the remembered address stays, so the failure menu still
  // offers "Open web app".
  build_status_menu(app, Failure{"boom"});
  EXPECT_EQ(app.web_app_address.get(), "https://dash.example");
  EXPECT_EQ(describe(*desktop.last_menu()), with_tail({"L Collector not reachable", "L boom"}, true));

  // A status without config.serverUrl (or with one of another type) unsets it.
  build_status_menu(app, json::parse(R"({"config": {"serverUrl": 5}})"));
  EXPECT_EQ(app.web_app_address.get(), std::nullopt);
  // With the address unset, the tail has no "Open web app" line.
  EXPECT_EQ(describe(*desktop.last_menu()), with_tail({"L ○ Not connected"}, false));
}

TEST(BuildStatusMenu, WithoutTheIconTheMenuIsDropped) {
  FakeDesktop desktop;
  MemorySecretStore secrets;
  App app(desktop, secrets);
  build_status_menu(app, json::parse(kExampleStatus));
  // Without a tray icon no menu is recorded, but the address is still taken from the status.
  EXPECT_TRUE(desktop.menus().empty());
  EXPECT_EQ(app.web_app_address.get(), "https://dash.example");
}

struct TrayCase {
  const char* name;
  const char* status;  // JSON text; nullptr for a failure
  bool attention;
  const char* title;
};

// Attention is raised when the collector cannot be reached, or when a service with a vendor name
// is not both satisfied and mapped. The title puts the collector name between isolates, after ● or
// ○ as in the menu.
TEST(TrayState, AttentionWhenUnreachableOrServicesWait) {
  const TrayCase cases[] = {
      {"unreachable", nullptr, true, "Kestrove — Collector not reachable"},
      {"all_connected",
       R"({"ok": true, "server": {"collector": "studio-mini", "ok": true, "services": [
           {"satisfiedBy": "K", "mappingComplete": true, "product": {"name": "Atlas"}, "vendorName": "Stratus"}]}})",
       false, "Kestrove — ● \u2068studio-mini\u2069"},
      {"one_waits",
       R"({"ok": true, "server": {"collector": "studio-mini", "ok": true, "services": [
           {"satisfiedBy": "K", "mappingComplete": true, "product": {"name": "Atlas"}, "vendorName": "Stratus"},
           {"satisfiedBy": "K", "product": {"name": "Atlas"}, "vendorName": "Cumulo"}]}})",
       true, "Kestrove — ● \u2068studio-mini\u2069"},
      // Only services the notification would announce count: one without a
      // vendor name is not ready to connect.
      {"unnamed_service_does_not_count",
       R"({"ok": true, "server": {"collector": "m", "ok": true, "services": [{"product": {"name": "Atlas"}}]}})",
       false, "Kestrove — ● \u2068m\u2069"},
      {"waiting_while_server_not_ok",
       R"({"ok": false, "server": {"collector": "m", "ok": false, "services": [
           {"product": {"name": "Atlas"}, "vendorName": "Stratus"}]}})",
       true, "Kestrove — ○ \u2068m\u2069"},
      {"not_paired", R"({"ok": false})", false, "Kestrove — ○ Not connected"},
      {"not_an_object", "null", false, "Kestrove — ○ Not connected"},
  };
  for (const TrayCase& c : cases) {
    // The failure text is irrelevant here: any failure gives the same title.
    StatusResult result = c.status ? StatusResult(json::parse(c.status)) : StatusResult(Failure{"boom"});
    EXPECT_EQ(tray_state(result), (TrayState{c.attention, c.title})) << c.name;
  }
}

TEST(BuildStatusMenu, SetsTheTrayStateAndThePlaceholderLeavesIt) {
  FakeDesktop desktop;
  MemorySecretStore secrets;
  App app(desktop, secrets);
  ASSERT_FALSE(desktop.create_tray_icon(kTrayIconId, nullptr));

  build_status_menu(app, Failure{"boom"});
  show_busy_menu(app, "Refreshing…");
  build_status_menu(app, json::parse(kExampleStatus));
  // Only the two status builds are recorded; the placeholder menu between them adds no tray state.
  EXPECT_EQ(desktop.tray_states(), (std::vector<TrayState>{{true, "Kestrove — Collector not reachable"},
                                                           {false, "Kestrove — ● \u2068studio-mini\u2069"}}));
}

TEST(ShowBusyMenu, PlaceholderThenQuit) {
  FakeDesktop desktop;
  MemorySecretStore secrets;
  App app(desktop, secrets);
  ASSERT_FALSE(desktop.create_tray_icon(kTrayIconId, nullptr));
  show_busy_menu(app, "Refreshing…");
  // The placeholder has no status lines and no actions except Quit, separated by one separator.
  EXPECT_EQ(describe(*desktop.last_menu()), (std::vector<std::string>{"L Refreshing…", "-", "A quit Quit"}));
}

}  // namespace
}  // namespace kestrove
