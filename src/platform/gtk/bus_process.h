// The process behind a caller on the session bus: status-bar hosts are
// told apart by their program's name (see desktop/menu_slots.h).
//
// Main thread only.
#pragma once

#include <functional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;

namespace kestrove {

struct BusProcess {
  unsigned pid = 0;     // 0 when not known
  std::string program;  // its process name (/proc/<pid>/comm), "" when not known
};

// The process name of `pid`, or "" when it cannot be read.
std::string program_of(unsigned pid);

// Asks the bus which process owns the unique name `name` and calls `done`
// with it (an empty BusProcess when the bus cannot say) on the main loop,
// unless `cancellable` (may be null) is cancelled first.
void look_up_bus_process(GDBusConnection* bus, const std::string& name, GCancellable* cancellable,
                         std::function<void(BusProcess)> done);

}  // namespace kestrove
