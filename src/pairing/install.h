// Installing the collector into the user's support folder and asking it to
// enable automatic collection.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace kestrove {

// "Library/Application Support/Kestrove" under $HOME.
std::optional<std::string> install_folder();

// Copies locate_collector()'s program to <install folder>/kestrove-collector
// (through a temporary file renamed over it, so a running copy is never
// written to), makes it 0755 and runs it with `install`. Blocks.
Status install_collector();

}  // namespace kestrove
