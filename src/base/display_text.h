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
#include <string>
#include <string_view>

namespace kestrove {

// Far above any text meant for reading in a menu; far below the bus limits.
inline constexpr size_t kDisplayTextLimit = 4096;

// `text` itself when it has at most `limit` bytes; otherwise its beginning,
// cut before a character (never inside a UTF-8 sequence), and "…" (U+2026),
// `limit` bytes at most in all. `limit` must be at least 3.
std::string display_text(std::string_view text, size_t limit = kDisplayTextLimit);

}  // namespace kestrove
