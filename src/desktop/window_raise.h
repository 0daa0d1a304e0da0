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
// one. So without a token the window is not presented there; it asks for
// attention instead (X11 window managers mark such a window; GTK 3 has no
// request for it on Wayland, where the window then stays where it is).
//
// Any thread: plain functions.
#pragma once

#include <cstddef>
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
  bool ask_attention = false;  // set the urgency hint (cleared once the window has the focus)
  bool operator==(const WindowRaise&) const = default;
};

WindowRaise plan_window_raise(WindowSystem system, std::string_view activation_token);

}  // namespace kestrove
