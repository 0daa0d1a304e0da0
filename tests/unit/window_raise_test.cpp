#include "desktop/window_raise.h"

#include <string>

#include <gtest/gtest.h>

namespace kestrove {
namespace {

constexpr WindowRaise kWithToken{.hand_token = true, .present = true, .ask_attention = false};
// Presenting on Wayland without a token makes GTK ask for a token of its own.
constexpr WindowRaise kWaylandAttention{.hand_token = false, .present = false, .ask_attention = true};
constexpr WindowRaise kX11PresentAndMark{.hand_token = false, .present = true, .ask_attention = true};

struct Case {
  const char* name;
  WindowSystem system;
  std::string token;
  WindowRaise expected;
};

TEST(WindowRaise, PresentsOnlyWithAUsableTokenOnWayland) {
  const Case cases[] = {
      {"a launcher's token raises on Wayland", WindowSystem::kWayland, "9b5dbd9f80406b2aa8e1a466e9a0f4a9", kWithToken},
      {"an X11 startup id raises on X11", WindowSystem::kX11, "kestrove-1234_TIME5678", kWithToken},
      {"no token on Wayland: attention only", WindowSystem::kWayland, "", kWaylandAttention},
      {"no token on X11: present and mark", WindowSystem::kX11, "", kX11PresentAndMark},
      {"a token with a space is none", WindowSystem::kWayland, "a b", kWaylandAttention},
      {"a token with a newline is none", WindowSystem::kWayland, "abc\n", kWaylandAttention},
      {"a token with DEL is none", WindowSystem::kWayland, "ab\x7f", kWaylandAttention},
      {"a token with a byte above ASCII is none", WindowSystem::kWayland, "t\xc3\xa9", kWaylandAttention},
      {"a token of the longest length raises", WindowSystem::kWayland, std::string(kMaxActivationToken, 'x'),
       kWithToken},
      {"a longer token is none", WindowSystem::kWayland, std::string(kMaxActivationToken + 1, 'x'),
       kWaylandAttention},
      {"a longer token on X11 is none too", WindowSystem::kX11, std::string(kMaxActivationToken + 1, 'x'),
       kX11PresentAndMark},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan_window_raise(c.system, c.token), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kestrove
