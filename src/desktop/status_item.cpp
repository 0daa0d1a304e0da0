/*
 * Holds pure helpers for the status-bar item: the look derived from a TrayState, the no-tray
 * notice and its delay, whether to open an X11 display, and how registration with a watcher is
 * retried. Environment values come in as raw pointers, null when unset, and none of these
 * functions keeps state.
 */
#include "desktop/status_item.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "base/display_text.h"
#include "base/text.h"

namespace kestrove {

StatusItemLook status_item_look(const TrayState& state) {
  // Cut first (a title may carry a collector's flood), then again what
  // replacing bad bytes made longer.
  std::string title = display_text(decode_utf8_lossy(display_text(state.title, kStatusTitleLimit)), kStatusTitleLimit);
  if (state.attention) return {kStatusAttentionIconName, "NeedsAttention", std::move(title)};
  return {kStatusIconName, "Active", std::move(title)};
}

namespace {

bool names_gnome(std::string_view desktops) {
  while (!desktops.empty()) {
    const size_t colon = desktops.find(':');
    const std::string_view name = desktops.substr(0, colon);
    // Only five-byte entries can equal "gnome", and the comparison folds ASCII case. For example,
    // "ubuntu:GNOME" skips "ubuntu" and matches on its second entry.
    if (name.size() == 5) {
      std::string lower(name);
      for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      if (lower == "gnome") return true;
    }
    // Without another colon the last entry was just checked. An empty entry between colons is
    // skipped.
    if (colon == std::string_view::npos) break;
    desktops.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace

NoTrayNotice no_tray_notice(const char* current_desktop) {
  constexpr const char* kTitle = "Kestrove has no tray icon here";
  constexpr const char* kReach = "Kestrove keeps running without its icon: start Kestrove again to open its window.";
  if (current_desktop != nullptr && names_gnome(current_desktop)) {
    return {kTitle, "Start Kestrove again to open it. For the icon: install gnome-shell-extension-appindicator.",
            std::string(kReach) +
                " To see the icon, install and turn on the AppIndicator extension "
                "(package gnome-shell-extension-appindicator, then Extensions)."};
  }
  return {kTitle, "Start Kestrove again to open it. For the icon: add a tray to your panel.",
          std::string(kReach) +
              " To see the icon, add a tray (notification area or status notifier) to your panel; on GNOME, "
              "install and turn on the AppIndicator extension (package gnome-shell-extension-appindicator)."};
}

unsigned no_tray_notice_seconds(const char* value) {
  if (value == nullptr) return kNoTrayNoticeSeconds;
  const std::string_view text(value);
  unsigned seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // from_chars accepts no sign or leading space, so "+5", " 5" and "5s" fall back to the default,
  // as do 0, 601 and a number too large for unsigned.
  if (error != std::errc() || end != text.data() + text.size() || seconds < 1 || seconds > 600) {
    return kNoTrayNoticeSeconds;
  }
  return seconds;
}

bool tray_x11_display_wanted(const char* display, const char* wayland_display, const char* gdk_backend) {
  // An unset or empty DISPLAY means there is no X server to open.
  if (display == nullptr || *display == '\0') return false;
  const std::string_view backends = gdk_backend != nullptr ? gdk_backend : "";
  // Only the first backend counts: "x11,wayland" gives x11, while " wayland , x11" trims to
  // wayland and so opens no display.
  const std::string first = trim_white_space(backends.substr(0, backends.find(',')));
  if (first == "x11") return true;
  if (!first.empty() && first != "*") return false;  // wayland, or a backend without XEmbed
  // In GTK's own order Wayland wins whenever a Wayland display is named.
  return wayland_display == nullptr || *wayland_display == '\0';
}

bool watcher_not_ready(std::string_view error_name) {
  static constexpr std::array<std::string_view, 6> kNotReady = {
      "org.freedesktop.DBus.Error.UnknownObject",  // the watcher's object is not there yet
      "org.freedesktop.DBus.Error.UnknownInterface",
      "org.freedesktop.DBus.Error.UnknownMethod",  // how GLib answers for a missing object
      "org.freedesktop.DBus.Error.NoReply",
      "org.freedesktop.DBus.Error.Timeout",
      kRegisterTimedOut,
  };
  return std::find(kNotReady.begin(), kNotReady.end(), error_name) != kNotReady.end();
}

std::optional<unsigned> watcher_retry_ms(unsigned retries) {
  constexpr unsigned kFirstMs = 500;
  constexpr unsigned kLongestMs = 8000;
  // Retries 0 through 39 get a wait, and at 40 the item stops asking. Retries 0 to 4 wait 500,
  // 1000, 2000, 4000 and 8000 ms, and every later one waits 8000 ms; capping the shift keeps it
  // from overflowing.
  if (retries >= kWatcherRetries) return std::nullopt;
  // 500 ms doubled: past 2^4 it is at the cap anyway.
  return std::min(kLongestMs, kFirstMs << std::min(retries, 4u));
}

bool watcher_signal_says_ready(std::string_view member) {
  return member == "StatusNotifierHostRegistered" || member == "StatusNotifierItemRegistered";
}

}  // namespace kestrove
