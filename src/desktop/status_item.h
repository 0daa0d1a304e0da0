// What a status-bar item (StatusNotifierItem) shows for a TrayState, and
// what the app tells the user when the desktop shows no such items.
//
// Hosts differ in what they redraw: some redraw the icon only when its name
// changes (they ignore a change of status alone), and some show an attention
// description as the tooltip whenever there is one. So the icon name itself
// follows the attention state, the status says the same for hosts that use
// it, and the tooltip is the title and nothing else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/desktop.h"

namespace kestrove {

inline constexpr const char* kStatusIconName = "kestrove-tray-symbolic";
inline constexpr const char* kStatusAttentionIconName = "kestrove-tray-attention-symbolic";
// At most this many bytes of a title go to hosts.
inline constexpr std::size_t kStatusTitleLimit = 512;

struct StatusItemLook {
  std::string icon_name;  // IconName
  std::string status;     // Status: "Active" or "NeedsAttention"
  std::string title;      // Title, and the tooltip's title (valid UTF-8, bounded)
  bool operator==(const StatusItemLook&) const = default;
};

StatusItemLook status_item_look(const TrayState& state);

// What the app tells the user, once, when no tray shows its icon: a short
// notification that fits a one-line banner (GNOME's shows one line and
// cannot be expanded) and the whole advice on standard error.
struct NoTrayNotice {
  std::string title;
  std::string body;
  std::string full;  // for standard error
  bool operator==(const NoTrayNotice&) const = default;
};

// The notice for the desktop named by XDG_CURRENT_DESKTOP (`current_desktop`,
// a colon-separated list, or null when unset): on GNOME, whose shell shows
// tray icons only with an extension, the extension's package.
NoTrayNotice no_tray_notice(const char* current_desktop);

// How long after start the app waits for a tray before it says there is
// none: a session that is logging in may bring its panel up many seconds
// after the app. A notice already shown is withdrawn when a tray comes.
inline constexpr unsigned kNoTrayNoticeSeconds = 30;
inline constexpr const char* kNoTrayNoticeVariable = "KESTROVE_NO_TRAY_NOTICE_SECONDS";

// The wait that `value` (the variable's value, or null when unset) asks for:
// a whole number of seconds from 1 to 600; kNoTrayNoticeSeconds otherwise.
unsigned no_tray_notice_seconds(const char* value);

// The tray process needs the session bus, not the display: its item and
// menu go over D-Bus, its window is a program of its own. A display
// connection that breaks (a compositor that ends or restarts) ends whatever
// program holds it, so the tray holds one only where it has a use for it:
// an X11 display, for the XEmbed stand-in (see xembed_icon.h) and for
// seeing hosts' menu windows close (popup_watch.h), neither of which exists
// on Wayland. Answers whether the tray opens one: only when the display
// that GTK would pick is an X11 one. The arguments are the variables
// DISPLAY, WAYLAND_DISPLAY and GDK_BACKEND (a comma-separated list whose
// first entry counts; "*" or none means GTK's own order, Wayland first),
// each null when unset.
bool tray_x11_display_wanted(const char* display, const char* wayland_display, const char* gdk_backend);

// Registering the item with a watcher (RegisterStatusNotifierItem) that
// answered with an error. A watcher's bus name can be owned before its
// object answers: a session service that owns the name from login on and
// loads the watcher only when a panel asks for it answers "no such object"
// until then. That, a missing method or interface, and a call that got no
// answer in time mean "not ready yet": the item asks again later. Any other
// error is the watcher's refusal (or the watcher is gone, and its successor
// is asked anew), and asking again would get the same.
//
// `error_name` is the D-Bus error name of the answer;
// kRegisterTimedOut for a call that got no answer in time.
inline constexpr const char* kRegisterTimedOut = "org.freedesktop.DBus.Error.TimedOut";
bool watcher_not_ready(std::string_view error_name);

// How long the item waits before it asks a watcher that was not ready
// again, after `retries` such retries: half a second, then twice as long
// each time up to 8 s; nothing once kWatcherRetries were made (about five
// minutes in all). Asking costs the watcher next to nothing; waiting long
// between asks would leave the icon away long after it could show (Plasma
// says nothing when it loads its watcher). A watcher that comes anew, or
// that says it is ready (watcher_signal_says_ready), is asked at once and
// the count starts again.
inline constexpr unsigned kWatcherRetries = 40;
std::optional<unsigned> watcher_retry_ms(unsigned retries);

// Whether the watcher's signal `member` says it is ready: it announces a
// host, or took another item.
bool watcher_signal_says_ready(std::string_view member);

}  // namespace kestrove
