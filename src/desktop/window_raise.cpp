#include "desktop/window_raise.h"

#include <algorithm>
#include <utility>

namespace kestrove {

bool is_usable_activation_token(std::string_view token) {
  return !token.empty() && token.size() <= kMaxActivationToken &&
         std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

WindowRaise plan_window_raise(WindowSystem system, std::string_view activation_token) {
  WindowRaise raise;
  if (is_usable_activation_token(activation_token)) {
    // The user's own action, handed on: the window comes to the front.
    raise.hand_token = true;
    raise.present = true;
    return raise;
  }
  if (system == WindowSystem::kWayland) {
    // Presenting would make GTK ask for a token of its own, which is
    // refused; a window mapped afresh comes up where the user is.
    raise.remap = true;
    return raise;
  }
  // An X11 window manager decides itself whether a request without a
  // user's time takes the focus; where it does not, the hint marks the
  // window in the taskbar.
  raise.present = true;
  raise.ask_attention = true;
  return raise;
}

void ActivationTokenSlot::offer(std::string_view token, Clock::time_point now) {
  if (!is_usable_activation_token(token)) return;
  token_ = std::string(token);
  offered_ = now;
}

std::string ActivationTokenSlot::take(Clock::time_point now) {
  std::string token = std::exchange(token_, std::string());
  if (now < offered_ || now - offered_ > kEarlyTokenLifetime) return std::string();
  return token;
}

}  // namespace kestrove
