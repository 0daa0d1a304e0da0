// macOS: the app is not added to the user's login items.
#include "pairing/autostart.h"

namespace kestrove {

Status enable_autostart() { return Status::success(); }

}  // namespace kestrove
