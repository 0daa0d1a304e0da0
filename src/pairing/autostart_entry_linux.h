// The user's autostart entry on Linux: a desktop entry in the XDG autostart
// folder, the one the desktop's startup-applications settings list and can
// switch off.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace kestrove {

// "autostart/com.plovenik.kestrove.desktop" under the XDG config folder
// ($XDG_CONFIG_HOME, by default ~/.config). Nothing when HOME is needed and
// not set.
std::optional<std::string> autostart_entry_path();

// The desktop entry that starts `program` (an absolute path), its Exec line
// quoted as desktop entries require. A failure when the path cannot be
// written in one (not UTF-8, or a control character other than tab and line
// feed).
Result<std::string> autostart_entry_text(const std::string& program);

}  // namespace kestrove
