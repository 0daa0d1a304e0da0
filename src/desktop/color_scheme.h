// The desktop's light or dark style, as the desktop portal publishes it
// (org.freedesktop.portal.Settings, namespace org.freedesktop.appearance,
// key color-scheme), and what the setup window does with it.
#pragma once

#include <cstdint>
#include <optional>

namespace kestrove {

inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
inline constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
inline constexpr const char* kColorSchemeKey = "color-scheme";
// The portal may be started on demand by the first call, or hang: the window
// never waits for it, and gives up on an answer after this long.
inline constexpr int kPortalCallTimeoutMs = 5000;

enum class ColorScheme { kNoPreference, kDark, kLight };

// The portal's value: 1 prefers dark, 2 light; 0, any other number and a
// value of another type (nullopt) state no preference.
ColorScheme color_scheme_from_portal(std::optional<uint32_t> value);

// Whether the window takes its toolkit's dark variant (which the page's
// prefers-color-scheme follows): for a dark preference; otherwise what the
// user's own toolkit settings chose (`user_dark`), so a portal that states
// no preference, or none at all, changes nothing.
bool use_dark_variant(ColorScheme scheme, bool user_dark);

}  // namespace kestrove
