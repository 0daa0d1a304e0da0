#include "collector/ready_services.h"

#include <gtest/gtest.h>

#include "collector/status_menu.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/memory_secret_store.h"
#include "app/app.h"

namespace kestrove {
namespace {

using nlohmann::json;

json service(const char* product, const char* vendor) {
  return {{"product", {{"name", product}}}, {"vendorName", vendor}};
}

json status_with(std::vector<json> services, bool server_ok = true) {
  return {{"server", {{"ok", server_ok}, {"services", services}}}};
}

TEST(ReadyServices, SkipsConnectedAndUnnamedServices) {
  json connected = service("Atlas", "Stratus");
  connected["satisfiedBy"] = "AWS_KEY";
  connected["mappingComplete"] = true;
  json half = service("Atlas", "Cumulo");
  half["satisfiedBy"] = "GCP_KEY";  // token saved, not bound yet: still ready
  json no_vendor = {{"product", {{"name", "Atlas"}}}};
  json no_product = {{"vendorName", "Stratus"}};
  json product_name_not_string = {{"product", {{"name", 1}}}, {"vendorName", "Stratus"}};
  json blank_product = service(" \t", "Stratus");  // a name of white space is none
  json blank_vendor = service("Atlas", "\u3000");
  json status = status_with({connected, half, no_vendor, no_product, product_name_not_string, blank_product,
                             blank_vendor, 5, service("Borealis", "Corvid")},
                            /*server_ok=*/false);  // read whatever server.ok says

  EXPECT_EQ(ready_services(status),
            (std::vector<ReadyService>{{"Atlas", "Cumulo"}, {"Borealis", "Corvid"}}));
  EXPECT_EQ(ready_signature(ready_services(status)), "Atlas:Cumulo|Borealis:Corvid");
  EXPECT_TRUE(ready_services(json::parse("[]")).empty());
  EXPECT_TRUE(ready_services(json::parse(R"({"server": {"services": {}}})")).empty());
}

TEST(ReadyServices, Messages) {
  std::string cut_name_message = "\u2068";
  cut_name_message.append(63, 'x').append("\u2026\u2069 needs 1 service connected");
  struct Case {
    std::vector<ReadyService> services;
    std::string message;
  } cases[] = {
      {{{"Atlas", "Stratus"}}, "\u2068Atlas\u2069 needs 1 service connected"},
      {{{"Atlas", "Stratus"}, {"Atlas", "Cumulo"}, {"Atlas", "Cirrus"}}, "\u2068Atlas\u2069 needs 3 services connected"},
      {{{"Atlas", "Stratus"}, {"Borealis", "Stratus"}}, "2 projects have services ready to connect"},
      {{{"A", "x"}, {"B", "x"}, {"C", "x"}, {"A", "y"}}, "3 projects have services ready to connect"},
      // The name as a notification shows it: whole after a NUL, bounded, isolated.
      {{{std::string("At\0las", 6), "x"}}, "\u2068At\uFFFDlas\u2069 needs 1 service connected"},
      {{{std::string(500, 'x'), "x"}}, cut_name_message},
  };
  for (const Case& c : cases) EXPECT_EQ(ready_message(c.services), c.message);
}

// AppleScript string literals know five escapes (\", \\, \t, \r, \n) and
// nothing like \0 or \u{...}: what has no escape is replaced by U+FFFD.
TEST(AppleScriptLiteral, EscapesWhatItCanAndReplacesWhatItCannotQuote) {
  struct Case {
    std::string text;
    std::string literal;
  } cases[] = {
      {"Atlas needs 1 service connected", R"("Atlas needs 1 service connected")"},
      {"", R"("")"},
      {"Say \"hi\" \\ now", R"("Say \"hi\" \\ now")"},
      {"a\tb\rc\nd", R"("a\tb\rc\nd")"},
      {std::string("nul") + '\0' + "here", "\"nul\uFFFDhere\""},
      {"bell\x07 esc\x1b del\x7f", "\"bell\uFFFD esc\uFFFD del\uFFFD\""},
      {"c1\u0085 \u009f", "\"c1\uFFFD \uFFFD\""},
      {"line\u2028sep\u2029par", "\"line\uFFFDsep\uFFFDpar\""},
      {"Caf\u00e9 \u2713 \u00b7 \u6771\u4eac \U0001F600 \u00a0", "\"Caf\u00e9 \u2713 \u00b7 \u6771\u4eac \U0001F600 \u00a0\""},
      {"\\u{7} \\0", R"("\\u{7} \\0")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(applescript_literal(c.text), c.literal);
  }
}

TEST(NotificationScript, PostsTheQuotedMessageTitledKestrove) {
  EXPECT_EQ(notification_script("Say \"hi\"\x07"),
            "display notification \"Say \\\"hi\\\"\uFFFD\" with title \"Kestrove\"");
}

TEST(NotificationScript, QuotesAnyTitleLikeTheMessage) {
  EXPECT_EQ(notification_script("Kestrove", "Atlas needs 1 service connected"),
            notification_script("Atlas needs 1 service connected"));
  EXPECT_EQ(notification_script("A \"b\"\n", "m"), R"(display notification "m" with title "A \"b\"\n")");
}

class CheckReadyServices : public ::testing::Test {
 protected:
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& n : desktop.notifications()) {
      EXPECT_EQ(n.title, "Kestrove");
      out.push_back(n.message);
    }
    return out;
  }

  FakeDesktop desktop;
  MemorySecretStore secrets;
  App app{desktop, secrets};
};

TEST(ReadyNews, OnlyAServiceThatWasNotReadyIsNews) {
  const ServiceNames atlas_two = {{"Atlas", "Stratus"}, {"Atlas", "Cumulo"}};
  struct Case {
    const char* name;
    std::optional<ServiceNames> before;
    std::vector<ReadyService> now;
    bool news;
  } cases[] = {
      {"the first status after start", std::nullopt, {{"Atlas", "Stratus"}}, true},
      {"the first status, none ready", std::nullopt, {}, false},
      {"the same set", atlas_two, {{"Atlas", "Stratus"}, {"Atlas", "Cumulo"}}, false},
      {"the same set in another order", atlas_two, {{"Atlas", "Cumulo"}, {"Atlas", "Stratus"}}, false},
      {"one connected, one left", atlas_two, {{"Atlas", "Cumulo"}}, false},
      {"all connected", atlas_two, {}, false},
      {"a new member", atlas_two, {{"Atlas", "Stratus"}, {"Atlas", "Cumulo"}, {"Borealis", "Corvid"}}, true},
      {"a new member while others left", atlas_two, {{"Borealis", "Corvid"}}, true},
      {"the same vendor in another product", atlas_two, {{"Borealis", "Stratus"}}, true},
      {"ready after none", ServiceNames{}, {{"Atlas", "Stratus"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ready_news(c.before, c.now), c.news);
  }
}

TEST_F(CheckReadyServices, NotifiesOnlyWhenAServiceBecomesReady) {
  const json two = status_with({service("Atlas", "Stratus"), service("Atlas", "Cumulo")});
  const json one = status_with({service("Atlas", "Cumulo")});
  const json back = status_with({service("Atlas", "Cumulo"), service("Atlas", "Stratus")});
  const json other = status_with({service("Borealis", "Corvid")});
  const json none = status_with({});

  check_ready_services(app, two);    // at start: a reminder
  check_ready_services(app, two);    // same set: quiet
  check_ready_services(app, one);    // the user connected one: quiet
  check_ready_services(app, one);    // still quiet
  check_ready_services(app, back);   // Stratus ready again: news
  check_ready_services(app, other);  // a new one while both left: news
  check_ready_services(app, none);   // all connected: quiet
  check_ready_services(app, other);  // ready after none: news
  EXPECT_EQ(messages(), (std::vector<std::string>{"\u2068Atlas\u2069 needs 2 services connected",
                                                  "\u2068Atlas\u2069 needs 2 services connected",
                                                  "\u2068Borealis\u2069 needs 1 service connected",
                                                  "\u2068Borealis\u2069 needs 1 service connected"}));
}

TEST_F(CheckReadyServices, AClickOnTheNotificationOpensTheSetupWindow) {
  check_ready_services(app, status_with({service("Atlas", "Stratus")}));
  ASSERT_EQ(desktop.notifications().size(), 1u);
  EXPECT_TRUE(desktop.notifications()[0].has_open_action);
  EXPECT_EQ(desktop.setup_window_requests(), 0);
  ASSERT_TRUE(desktop.click_notification(0));
  desktop.run_pending();  // the action runs on the main thread
  EXPECT_EQ(desktop.setup_window_requests(), 1);
}

TEST_F(CheckReadyServices, AFailureNeitherNotifiesNorForgets) {
  ASSERT_FALSE(desktop.create_tray_icon(kTrayIconId, nullptr));
  const json one = status_with({service("Atlas", "Stratus")});
  build_status_menu(app, one);
  build_status_menu(app, Failure{"unreachable"});
  build_status_menu(app, one);
  EXPECT_EQ(messages(), (std::vector<std::string>{"\u2068Atlas\u2069 needs 1 service connected"}));
  EXPECT_EQ(app.ready_services.get(), (ServiceNames{{"Atlas", "Stratus"}}));
}

}  // namespace
}  // namespace kestrove
