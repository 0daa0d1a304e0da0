// The user's launch agent that starts the app at login on macOS 11 and 12
// (from macOS 13 the app is registered as a login item instead; see
// autostart.h). Plain text rules, built and tested on every system.
#pragma once

#include <string>

#include "base/result.h"

namespace kestrove {

inline constexpr const char* kLaunchAgentLabel = "com.plovenik.kestrove";

// "Library/LaunchAgents/com.plovenik.kestrove.plist" under `home`.
std::string launch_agent_path(const std::string& home);

// The property list of the agent: its label, `program` (an absolute path) as
// its one argument, and RunAtLoad, so that launchd starts it when the user
// logs in. A failure when the path cannot be written in the list (empty, not
// absolute, not UTF-8, or holding a character XML does not allow or that its
// readers change: control characters and U+FFFE, U+FFFF).
Result<std::string> launch_agent_text(const std::string& program);

}  // namespace kestrove
