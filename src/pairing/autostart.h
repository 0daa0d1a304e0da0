// Starting the app when the user logs in, for this user only.
#pragma once

#include "base/result.h"

namespace kestrove {

// Called once pairing has succeeded: makes the app start at the user's login.
// On Linux it writes the user's own autostart entry (see
// autostart_entry_linux.h), unless an entry of that name exists already: the
// user may have switched it off there, so it is left as it is. On macOS it
// does nothing. Blocks on the file system only; any thread.
Status enable_autostart();

}  // namespace kestrove
