// Starting the app when the user logs in, for this user only.
#pragma once

#include "base/result.h"

namespace kestrove {

// Called once pairing has succeeded: makes the app start at the user's login.
// On Linux it writes the user's own autostart entry (see
// autostart_entry_linux.h), unless an entry of that name exists already: the
// user may have switched it off there, so it is left as it is. On macOS 13
// and later it registers the app as a login item (login_item_macos.h); on
// macOS 11 and 12 it writes the user's launch agent (launch_agent.h), unless
// one exists already. A failure is answered, with its reason. Blocks on the
// file system or the login-item service only; any thread.
Status enable_autostart();

}  // namespace kestrove
