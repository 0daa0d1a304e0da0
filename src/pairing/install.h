// Installing the collector into the user's support folder and asking it to
// enable automatic collection.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace kestrove {

// The folder the collector is installed in, where this system keeps an app's
// own data: on Linux "kestrove" under the XDG data folder ($XDG_DATA_HOME,
// by default ~/.local/share); on macOS "Library/Application Support/Kestrove"
// under $HOME. Nothing when the home folder it needs is not set.
// (install_folder_linux.cpp, install_folder_macos.cpp)
std::optional<std::string> install_folder();

// The failure text's beginning when that folder cannot be created, naming
// the folder as the system calls it.
extern const char* const kInstallFolderFailure;

// Copies locate_collector()'s program to <install folder>/kestrove-collector
// (through a temporary file renamed over it, so a running copy is never
// written to), makes it 0755 and runs it with `install`. Blocks.
Status install_collector();

}  // namespace kestrove
