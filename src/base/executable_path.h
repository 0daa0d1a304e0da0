// The path of the app's own executable, as the system reports it.
#pragma once

#include <optional>
#include <string>

namespace kestrove {

// The running executable's path as the system reports it (on Linux the
// kernel's record of the file, /proc/self/exe; on macOS the path it was
// started by, from _NSGetExecutablePath); nullopt when it cannot tell.
std::optional<std::string> executable_path();

}  // namespace kestrove
