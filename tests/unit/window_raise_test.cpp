#include "desktop/window_raise.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kestrove {
namespace {

constexpr WindowRaise kWithToken{.hand_token = true, .present = true, .remap = false, .ask_attention = false};
// Presenting on Wayland without a token makes GTK ask for a token of its
// own, which is refused: the window is mapped afresh where the user is.
constexpr WindowRaise kWaylandAttention{.hand_token = false, .present = false, .remap = true, .ask_attention = false};
constexpr WindowRaise kX11PresentAndMark{.hand_token = false, .present = true, .remap = false, .ask_attention = true};

struct Case {
  const char* name;
  WindowSystem system;
  std::string token;
  WindowRaise expected;
};

TEST(WindowRaise, PresentsWithAUsableTokenAndElseMapsAfreshOnWayland) {
  const Case cases[] = {
      {"a launcher's token raises on Wayland", WindowSystem::kWayland, "9b5dbd9f80406b2aa8e1a466e9a0f4a9", kWithToken},
      {"an X11 startup id raises on X11", WindowSystem::kX11, "kestrove-1234_TIME5678", kWithToken},
      {"no token on Wayland: mapped afresh", WindowSystem::kWayland, "", kWaylandAttention},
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

// A tray host's token waits for the request that follows it, a short while
// and once; an unusable token does not replace a usable one.
TEST(ActivationTokenSlot, KeepsAnEarlyTokenBrieflyAndOnce) {
  using Clock = ActivationTokenSlot::Clock;
  const Clock::time_point t0 = Clock::now();
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Clock::duration>> offers;  // token, when
    Clock::duration taken_at;
    std::string expected;
  };
  const Case cases[] = {
      {"none offered", {}, std::chrono::seconds(0), ""},
      {"taken at once", {{"tok-1", {}}}, std::chrono::seconds(0), "tok-1"},
      {"taken at the limit", {{"tok-1", {}}}, kEarlyTokenLifetime, "tok-1"},
      {"too old", {{"tok-1", {}}}, kEarlyTokenLifetime + std::chrono::milliseconds(1), ""},
      {"the latest wins", {{"tok-1", {}}, {"tok-2", std::chrono::seconds(1)}}, std::chrono::seconds(2), "tok-2"},
      {"an unusable one is ignored", {{"tok-1", {}}, {"bad token", std::chrono::seconds(1)}},
       std::chrono::seconds(2), "tok-1"},
      {"an empty one is ignored", {{"", {}}}, std::chrono::seconds(0), ""},
      {"a clock that went back", {{"tok-1", std::chrono::seconds(5)}}, std::chrono::seconds(1), ""},
  };
  for (const Case& c : cases) {
    ActivationTokenSlot slot;
    for (const auto& [token, when] : c.offers) slot.offer(token, t0 + when);
    EXPECT_EQ(slot.take(t0 + c.taken_at), c.expected) << c.name;
    EXPECT_EQ(slot.take(t0 + c.taken_at), "") << c.name << ": taken twice";
  }
}

}  // namespace
}  // namespace kestrove
