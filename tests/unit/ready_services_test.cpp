/*
 * Tests how ready-to-connect services are read from the collector's status JSON and turned into
 * notifications. Services are taken from server.services, and ready_message and ready_news_message
 * word them. AppleScript quoting and notification_script build the text the desktop receives.
 * next_ready_notice keeps a ReadyServicesMemory of what was last seen and what was told, and
 * decides whether to post, withdraw or stay quiet. check_ready_services runs the whole path
 * against a fake desktop whose single notification slot logs each post and withdraw.
 */
#include "collector/ready_services.h"

#include <gtest/gtest.h>

#include "collector/status_menu.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/memory_secret_store.h"
#include "app/app.h"

namespace kestrove {
namespace {

using nlohmann::json;

// An entry with only a product name and a vendor name has no satisfiedBy or mappingComplete, so it
// always counts as ready.
json service(const char* product, const char* vendor) {
  return {{"product", {{"name", product}}}, {"vendorName", vendor}};
}

// `text` with each name in braces put inside directional isolates, as
// notifications show names: "{Skiff} in {Borealis}".
std::string isolated(std::string text) {
  // Each search starts again from the front, which ends because the replacement contains no brace;
  // U+2068 and U+2069 are the Unicode first-strong and pop directional isolates.
  for (size_t at; (at = text.find('{')) != std::string::npos;) text.replace(at, 1, "\u2068");
  for (size_t at; (at = text.find('}')) != std::string::npos;) text.replace(at, 1, "\u2069");
  return text;
}

// Applies the single-string form to each expected line, for comparing whole slot logs.
std::vector<std::string> isolated(std::vector<std::string> texts) {
  for (std::string& text : texts) text = isolated(text);
  return texts;
}

// Wraps the entries as server.services; server.ok is set only so tests can show that it is
// ignored.
json status_with(std::vector<json> services, bool server_ok = true) {
  return {{"server", {{"ok", server_ok}, {"services", services}}}};
}

// An entry is dropped when it is connected (satisfiedBy plus mappingComplete), lacks a name, has a
// non-string name, has a name of only white space (including the ideographic space U+3000), or is
// not an object (the 5); the others keep their order.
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
  // The signature joins product:vendor pairs with '|' in list order, so an equal set in another
  // order gives another signature.
  EXPECT_EQ(ready_signature(ready_services(status)), "Atlas:Cumulo|Borealis:Corvid");
  // A top level that is not an object, or services that is not an array, gives no services rather
  // than an error.
  EXPECT_TRUE(ready_services(json::parse("[]")).empty());
  EXPECT_TRUE(ready_services(json::parse(R"({"server": {"services": {}}})")).empty());
}

// One distinct project names it and counts its services, with "service" or "services" by count;
// several projects count only the projects, so A, B, C, A gives 3.
TEST(ReadyServices, Messages) {
  // A 500-character name comes out as 63 characters plus an ellipsis, all inside the isolates.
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

// With one argument the title defaults to Kestrove; the bell in the message becomes U+FFFD inside
// the quotes.
TEST(NotificationScript, PostsTheQuotedMessageTitledKestrove) {
  EXPECT_EQ(notification_script("Say \"hi\"\x07"),
            "display notification \"Say \\\"hi\\\"\uFFFD\" with title \"Kestrove\"");
}

// The two-argument form takes the title first, and the title is quoted by the same rules as the
// message.
TEST(NotificationScript, QuotesAnyTitleLikeTheMessage) {
  EXPECT_EQ(notification_script("Kestrove", "Atlas needs 1 service connected"),
            notification_script("Atlas needs 1 service connected"));
  EXPECT_EQ(notification_script("A \"b\"\n", "m"), R"(display notification "m" with title "A \"b\"\n")");
}

// Wires an App to a fake desktop and an in-memory secret store; messages() collects every posted
// notification's text and checks that each is titled Kestrove.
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

// Within one project up to three vendors are named and the rest counted ("and 3 more" for six);
// across projects each vendor carries its project, up to three pairs, and the count of the rest
// stands without a project, as with five pairs giving "and 2 more"; "is" goes with one service,
// "are" with more.
TEST(ReadyNewsMessage, NamesWhatBecameReady) {
  struct Case {
    std::vector<ReadyService> fresh;
    const char* message;
  } cases[] = {
      {{{"Borealis", "Skiff"}}, "{Skiff} in {Borealis} is ready to connect"},
      {{{"Borealis", "Skiff"}, {"Borealis", "Corvid"}}, "{Skiff} and {Corvid} in {Borealis} are ready to connect"},
      {{{"Borealis", "Skiff"}, {"Borealis", "Corvid"}, {"Borealis", "Stratus"}},
       "{Skiff}, {Corvid} and {Stratus} in {Borealis} are ready to connect"},
      {{{"Borealis", "Skiff"}, {"Borealis", "Corvid"}, {"Borealis", "Stratus"}, {"Borealis", "Cirrus"}},
       "{Skiff}, {Corvid}, {Stratus} and 1 more in {Borealis} are ready to connect"},
      {{{"B", "a"}, {"B", "b"}, {"B", "c"}, {"B", "d"}, {"B", "e"}, {"B", "f"}},
       "{a}, {b}, {c} and 3 more in {B} are ready to connect"},
      {{{"Borealis", "Skiff"}, {"Atlas", "Corvid"}}, "{Skiff} in {Borealis} and {Corvid} in {Atlas} are ready to connect"},
      {{{"Borealis", "Skiff"}, {"Atlas", "Corvid"}, {"Borealis", "Stratus"}},
       "{Skiff} in {Borealis}, {Corvid} in {Atlas} and {Stratus} in {Borealis} are ready to connect"},
      {{{"Borealis", "Skiff"}, {"Atlas", "Corvid"}, {"Borealis", "Stratus"}, {"Dorado", "Skiff"},
        {"Dorado", "Corvid"}},
       "{Skiff} in {Borealis}, {Corvid} in {Atlas}, {Stratus} in {Borealis} and 2 more are ready to connect"},
      // Names stand as they are: "and" or a comma inside one is no list.
      {{{"R&D, Labs", "Salt and Pepper"}}, "{Salt and Pepper} in {R&D, Labs} is ready to connect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ready_news_message(c.fresh), isolated(c.message));
  }
}

// memory.last is nullopt at start or after a pairing; then any ready services post the full
// summary, none withdraw only if something was told. Later, services absent from last post news
// naming only them, and told becomes just those. A told service that has gone withdraws and
// empties told. A gone service that was never told changes nothing. In every case last becomes the
// set now ready.
TEST(NextReadyNotice, PostsNewsRemindsAfterStartAndWithdrawsWhatNoLongerHolds) {
  using Action = ReadyNotice::Action;
  const ServiceNames atlas_two = {{"Atlas", "Stratus"}, {"Atlas", "Cumulo"}};
  struct Case {
    const char* name;
    ReadyServicesMemory before;
    std::vector<ReadyService> now;
    Action action;
    const char* message;
    ServiceNames told_after;
  } cases[] = {
      {"the first status after start: all that wait", {std::nullopt, {}},
       {{"Atlas", "Stratus"}, {"Atlas", "Cumulo"}}, Action::kPost, "{Atlas} needs 2 services connected",
       atlas_two},
      {"the first status, none ready", {std::nullopt, {}}, {}, Action::kNone, "", {}},
      {"the first after a pairing replaces what is shown", {std::nullopt, {{"Atlas", "Stratus"}}},
       {{"Atlas", "Stratus"}, {"Borealis", "Skiff"}},
       Action::kPost, "2 projects have services ready to connect",
       {{"Atlas", "Stratus"}, {"Borealis", "Skiff"}}},
      {"the first after a pairing, none ready: withdrawn", {std::nullopt, {{"Atlas", "Stratus"}}}, {},
       Action::kWithdraw, "", {}},
      {"the same set", {atlas_two, atlas_two}, {{"Atlas", "Cumulo"}, {"Atlas", "Stratus"}}, Action::kNone, "",
       atlas_two},
      {"one named connected: withdrawn", {atlas_two, atlas_two}, {{"Atlas", "Cumulo"}},
       Action::kWithdraw, "", {}},
      {"one not named connected: it stays", {atlas_two, {{"Atlas", "Cumulo"}}}, {{"Atlas", "Cumulo"}},
       Action::kNone, "", {{"Atlas", "Cumulo"}}},
      {"all connected: withdrawn", {atlas_two, atlas_two}, {}, Action::kWithdraw, "", {}},
      {"all connected, nothing shown", {atlas_two, {}}, {}, Action::kNone, "", {}},
      {"a new one: only it is named", {atlas_two, atlas_two},
       {{"Atlas", "Stratus"}, {"Atlas", "Cumulo"}, {"Borealis", "Skiff"}},
       Action::kPost, "{Skiff} in {Borealis} is ready to connect", {{"Borealis", "Skiff"}}},
      {"a new one while others left", {atlas_two, atlas_two}, {{"Borealis", "Skiff"}},
       Action::kPost, "{Skiff} in {Borealis} is ready to connect", {{"Borealis", "Skiff"}}},
      {"the same vendor in another project", {atlas_two, atlas_two}, {{"Borealis", "Stratus"}},
       Action::kPost, "{Stratus} in {Borealis} is ready to connect", {{"Borealis", "Stratus"}}},
      {"ready after none, listed twice", {ServiceNames{}, {}}, {{"Atlas", "Stratus"}, {"Atlas", "Stratus"}},
       Action::kPost, "{Stratus} in {Atlas} is ready to connect", {{"Atlas", "Stratus"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy is passed so each case starts from its own memory and the change can be compared
    // afterwards.
    ReadyServicesMemory memory = c.before;
    EXPECT_EQ(next_ready_notice(memory, c.now), (ReadyNotice{c.action, isolated(c.message)}));
    EXPECT_EQ(memory.told, c.told_after);
    ServiceNames now;
    // The expected last is the set of pairs now ready, so a pair listed twice counts once.
    for (const ReadyService& service : c.now) now.insert({service.product, service.vendor});
    EXPECT_EQ(memory.last, now);
  }
}

// Trace: two posts the summary, then quiet; Stratus leaves, and since it was told the notice is
// withdrawn; back brings Stratus as news against last {Cumulo}; Corvid is new and replaces it;
// none withdraws Corvid; none again has nothing told; other is news because last is an empty set,
// not nullopt.
TEST_F(CheckReadyServices, OneNotificationInPlaceThatStaysTrue) {
  const json two = status_with({service("Atlas", "Stratus"), service("Atlas", "Cumulo")});
  const json one = status_with({service("Atlas", "Cumulo")});
  const json back = status_with({service("Atlas", "Cumulo"), service("Atlas", "Stratus")});
  const json other = status_with({service("Borealis", "Corvid")});
  const json none = status_with({});

  check_ready_services(app, two);    // at start: a reminder
  check_ready_services(app, two);    // same set: quiet
  check_ready_services(app, one);    // the user connected one: what it said no longer holds
  check_ready_services(app, one);    // quiet
  check_ready_services(app, back);   // Stratus ready again: news
  check_ready_services(app, other);  // a new one while both left: news in its place
  check_ready_services(app, none);   // all connected
  check_ready_services(app, none);   // nothing more to withdraw
  check_ready_services(app, other);  // ready after none: news
  EXPECT_EQ(desktop.slot_log(NotificationSlot::kReadyServices),
            isolated({"post: {Atlas} needs 2 services connected", "withdraw",
                                      "post: {Stratus} in {Atlas} is ready to connect",
                                      "post: {Corvid} in {Borealis} is ready to connect", "withdraw",
                                      "post: {Corvid} in {Borealis} is ready to connect"}));
  // Four posts in the slot log match four notifications, so each post replaces the shown notice in
  // its slot instead of adding one beside it.
  EXPECT_EQ(messages().size(), 4u);  // every one posted in place, none beside it
}

// remind_ready_services clears last, so the next status repeats the full summary (now 2 services)
// though Stratus was told; Skiff after that is only news.
TEST_F(CheckReadyServices, AfterAPairingAllThatWaitIsToldAgain) {
  check_ready_services(app, status_with({service("Atlas", "Stratus")}));
  remind_ready_services(app);
  check_ready_services(app, status_with({service("Atlas", "Stratus"), service("Atlas", "Cumulo")}));
  check_ready_services(app, status_with({service("Atlas", "Stratus"), service("Atlas", "Cumulo"),
                                         service("Borealis", "Skiff")}));
  EXPECT_EQ(desktop.slot_log(NotificationSlot::kReadyServices),
            isolated({"post: {Atlas} needs 1 service connected",
                                      "post: {Atlas} needs 2 services connected",
                                      "post: {Skiff} in {Borealis} is ready to connect"}));
}

TEST_F(CheckReadyServices, AClickOnTheNotificationOpensTheSetupWindow) {
  check_ready_services(app, status_with({service("Atlas", "Stratus")}));
  ASSERT_EQ(desktop.notifications().size(), 1u);
  EXPECT_TRUE(desktop.notifications()[0].has_open_action);
  EXPECT_EQ(desktop.setup_window_requests(), 0);
  // The click only queues the open action; the setup window is requested once run_pending runs it.
  ASSERT_TRUE(desktop.click_notification(0));
  desktop.run_pending();  // the action runs on the main thread
  EXPECT_EQ(desktop.setup_window_requests(), 1);
}

// A Failure between two equal statuses leaves the memory as it was, so the second success finds
// nothing new and posts nothing; last and told both still hold only Atlas:Stratus.
TEST_F(CheckReadyServices, AFailureNeitherNotifiesNorForgets) {
  ASSERT_FALSE(desktop.create_tray_icon(kTrayIconId, nullptr));
  const json one = status_with({service("Atlas", "Stratus")});
  build_status_menu(app, one);
  build_status_menu(app, Failure{"unreachable"});
  build_status_menu(app, one);
  EXPECT_EQ(messages(), std::vector<std::string>{isolated("{Atlas} needs 1 service connected")});
  const ServiceNames atlas = {{"Atlas", "Stratus"}};
  EXPECT_EQ(app.ready_services.get(), (ReadyServicesMemory{atlas, atlas}));
}

}  // namespace
}  // namespace kestrove
