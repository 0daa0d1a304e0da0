// How a window is brought back when something asks for it (a second start,
// a click on a notification, the tray menu): what the backend hands the
// window system and what it asks of it. One rule for every window system the
// Linux window runs on; a backend does what the answer says.
//
// A compositor raises a window only for a request that carries an
// activation token from whatever the user acted on (a launcher's
// XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID, a notification server's
// ActivationToken). A token the window asks for itself, without an input
// event of its own, is refused (sway: "serial 0 was never given to client"),
// and GTK 3 asks for one on Wayland whenever a window is presented without
// one. So without a token the window is not presented there: it is mapped
// afresh instead (hidden and shown again, its page and state kept), and a
// window that is mapped comes up where the user is, on the current
// workspace and not minimised, on every compositor. On X11 a window manager
// decides itself whether a request without a user's time takes the focus;
// the window asks for attention too, which marks it in the taskbar.
//
// Tokens come with the request (a second start, a notification's click) or
// a moment before it: a tray host hands one with ProvideXdgActivationToken
// before it activates the item or its menu. Such a token is kept for the
// next request for a short while only; an old one would be refused, where
// no token at all still maps the window afresh.
//
// Any thread: plain functions.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrove {

enum class WindowSystem { kX11, kWayland };

// Tokens longer than this are not handed on.
inline constexpr size_t kMaxActivationToken = 4096;

// A token as launchers and notification servers make them: printable ASCII
// without spaces, at most kMaxActivationToken bytes. Anything else counts
// as no token.
bool is_usable_activation_token(std::string_view token);

struct WindowRaise {
  bool hand_token = false;     // give the window system this request's token first
  bool present = false;        // show the window and ask for the focus
  bool remap = false;          // hide the window and show it again, where the user is
  bool ask_attention = false;  // set the urgency hint (cleared once the window has the focus)
  bool operator==(const WindowRaise&) const = default;
};

WindowRaise plan_window_raise(WindowSystem system, std::string_view activation_token);

// How long a token handed before a request (by a tray host) is kept for it.
inline constexpr std::chrono::seconds kEarlyTokenLifetime{10};

// The token for the next request: the latest usable one offered, while it
// is younger than kEarlyTokenLifetime; taken once. Main thread only.
class ActivationTokenSlot {
 public:
  using Clock = std::chrono::steady_clock;
  // An unusable token leaves the slot as it was.
  void offer(std::string_view token, Clock::time_point now);
  // The token, or "" when none is kept or it is too old; empties the slot.
  std::string take(Clock::time_point now);

 private:
  std::string token_;
  Clock::time_point offered_{};
};

}  // namespace kestrove
