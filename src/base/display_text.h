// A bound on the text the desktop shows in one place (a menu line, a
// notification body).
//
// Texts that come from the collector (its standard error, names in its
// status) have no length limit, but desktop hosts read menus and receive
// notifications over D-Bus, which refuses a message holding more than 64 MiB
// in one array or 128 MiB in all and drops the sender's connection (GLib then
// ends the app). The backend shows such texts shortened instead.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrove {

// Far above any text meant for reading in a menu; far below the bus limits.
inline constexpr size_t kDisplayTextLimit = 4096;

// `text` itself when it has at most `limit` bytes; otherwise its beginning,
// cut before a character (never inside a UTF-8 sequence), and "…" (U+2026),
// `limit` bytes at most in all. `limit` must be at least 3.
std::string display_text(std::string_view text, size_t limit = kDisplayTextLimit);

// The most characters (code points) of a name shown, "…" included.
inline constexpr size_t kShownNameLimit = 64;

// A name the collector gives (a project, a connector, the collector itself)
// as a menu line or a notification shows it, within the text around it:
// - white space is trimmed from both ends; a name left empty is no name
//   (nothing: the caller's default stands in);
// - every control character (C0 with NUL, DEL, C1) becomes U+FFFD, so
//   nothing after it is lost or drawn as a box;
// - a name of more than kShownNameLimit characters keeps its first 63 and
//   ends in "…" (U+2026);
// - the name is wrapped in U+2068 FIRST STRONG ISOLATE and U+2069 POP
//   DIRECTIONAL ISOLATE, so a right-to-left name keeps the line's own order;
//   directional isolates inside the name are balanced (a stray closing one
//   becomes U+FFFD; any left open are closed), so none can end the wrapping.
// Bytes that are not UTF-8 count as U+FFFD.
std::optional<std::string> shown_name(std::string_view name);

// shown_name(name), or `fallback` as it is when the name is no name.
std::string shown_name_or(std::string_view name, std::string_view fallback);

// A message the collector gives (a failure text, an action it asks of the
// user) as a menu line shows it: every control character but line feed and
// tab (NUL, escape sequences' ESC, DEL, C1) becomes U+FFFD, so nothing after
// it is lost or drawn as a box. Bytes that are not UTF-8 count as U+FFFD.
// Nothing is trimmed or cut (display_text bounds the length).
std::string shown_message(std::string_view message);

}  // namespace kestrove
