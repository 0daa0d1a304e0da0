#include "shell/page_bridge.h"

#include <gtest/gtest.h>

#include "base/json_read.h"

namespace kestrove {
namespace {

using nlohmann::json;

TEST(PageBridge, OnlyTheAppsOwnPageIsServedAndTrusted) {
  struct Case {
    const char* uri;
    bool app;
    bool page;
  } cases[] = {
      {"kestrove://app/index.html", true, true},
      {"kestrove://app/index.html?x=1", true, true},
      {"kestrove://app/index.html#paired", true, true},
      {"kestrove://app/", true, false},
      {"kestrove://app/other.html", true, false},
      {"kestrove://app/index.html/more", true, false},
      {"kestrove://app/index.htmlx", true, false},
      {"kestrove://application/index.html", false, false},
      {"kestrove://evil/index.html", false, false},
      {"KESTROVE://app/index.html", false, false},
      {"https://app/index.html", false, false},
      {" kestrove://app/index.html", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_app_uri(c.uri), c.app) << c.uri;
    EXPECT_EQ(is_page_document(c.uri), c.page) << c.uri;
  }
}

TEST(PageBridge, OnlyHttpsLinksGoToTheBrowser) {
  struct Case {
    const char* url;
    bool secure;
  } cases[] = {
      {"https://example.test/a?b", true}, {"https://", true},          {"http://example.test", false},
      {"HTTPS://example.test", false},     {" https://example.test", false}, {"https:/", false},
      {"javascript:alert(1)", false},      {"kestrove://app/index.html", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_secure_web_link(c.url), c.secure) << c.url;
}

TEST(PageBridge, TheViewShowsOnlyThePageAndHandsFollowedLinksToTheBrowser) {
  using D = NavigationDecision;
  using T = NavigationTarget;
  struct Case {
    const char* url;
    T target;
    bool user_activated;
    D decision;
  } cases[] = {
      {"kestrove://app/index.html", T::kMainFrame, false, D::kAllow},
      {"kestrove://app/index.html#paired", T::kMainFrame, true, D::kAllow},
      {"kestrove://app/index.html", T::kSubframe, false, D::kRefuse},
      {"kestrove://app/index.html", T::kNewWindow, true, D::kRefuse},
      {"https://dashboard.example.test/", T::kMainFrame, true, D::kOpenOutside},
      {"https://dashboard.example.test/", T::kNewWindow, true, D::kOpenOutside},
      {"https://dashboard.example.test/", T::kMainFrame, false, D::kRefuse},
      {"https://dashboard.example.test/", T::kSubframe, false, D::kRefuse},
      {"http://dashboard.example.test/", T::kMainFrame, true, D::kRefuse},
      {"file:///etc/passwd", T::kMainFrame, true, D::kRefuse},
      {"about:blank", T::kSubframe, false, D::kRefuse},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_navigation(c.url, c.target, c.user_activated), c.decision) << c.url;
  }
}

TEST(PageBridge, ReadsACallAndItsArguments) {
  std::optional<PageCall> call =
      parse_page_call(R"({"command":"discover_service","args":{"serviceId":"x","token":null}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "discover_service");
  EXPECT_EQ(call->args, json({{"serviceId", "x"}, {"token", nullptr}}));

  // Arguments that are absent read as an empty object; any other shape goes
  // to the dispatcher, which names the mismatch.
  std::optional<PageCall> bare = parse_page_call(R"({"command":"collector_status"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->args, json::object());
  std::optional<PageCall> listed = parse_page_call(R"({"command":"open_url","args":[1]})");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->args, json::array({1}));
}

// A call nested as deeply as collector answers may be is read; one deeper is
// refused, however deep, without the app running out of stack.
TEST(PageBridge, CallsNestedTooDeeplyAreRefused) {
  // `levels` containers in all, the call's own object included; the
  // innermost `opener` is left open when `close` is false.
  const auto call_with_levels = [](int levels, char opener, bool close) {
    std::string text = R"({"command":"open_url","args":)";
    text.append(static_cast<size_t>(levels - 1), opener);
    if (close) {
      text += '0';
      text.append(static_cast<size_t>(levels - 1), ']');
      text += '}';
    }
    return text;
  };
  std::optional<PageCall> at_limit = parse_page_call(call_with_levels(kMaxJsonDepth, '[', true));
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->command, "open_url");
  EXPECT_FALSE(parse_page_call(call_with_levels(kMaxJsonDepth + 1, '[', true)));
  EXPECT_FALSE(parse_page_call(call_with_levels(100000, '[', true)));
  EXPECT_FALSE(parse_page_call(call_with_levels(100000, '{', false)));
}

TEST(PageBridge, MalformedCallsAreRefused) {
  const char* calls[] = {
      "", "not json", "null", "[]", R"("collector_status")", R"({"args":{}})", R"({"command":7})",
      R"({"command":null,"args":{}})", R"({"command":"collector_status")",
  };
  for (const char* text : calls) EXPECT_FALSE(parse_page_call(text)) << text;
  EXPECT_STREQ(kMalformedCall, "The page sent a malformed call.");
}

}  // namespace
}  // namespace kestrove
