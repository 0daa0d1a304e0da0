// macOS: the app as the user's login item, through the ServiceManagement
// framework (login_item_macos.mm).
#pragma once

#include <optional>

#include "base/result.h"

namespace kestrove {

// macOS 13 and later: registers the app's own bundle as a login item of the
// user (SMAppService's main-app service). A registration already in place is
// left as it is, also one the user switched off in System Settings (the
// service then needs the user's approval), as an existing autostart entry is
// on Linux. A failure carries the system's own text. Nothing on macOS 11 and
// 12, which have no such service, and nothing for a program that is not an
// app bundle (a test program), which cannot be a login item. Any thread.
std::optional<Status> register_login_item();

}  // namespace kestrove
