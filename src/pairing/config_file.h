// The collector's configuration file: the dashboard address this computer is
// paired with. Written by pairing; at start only its existence is tested.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace kestrove {

inline constexpr const char* kHomeMissing = "Your home folder could not be found.";

// ".config/kestrove/config.json" under $HOME, or nothing when HOME is unset.
std::optional<std::string> config_file_path();
// ".config/varnel-collector/config.json" under $HOME (only ever tested).
std::optional<std::string> legacy_config_file_path();

// Writes {"serverUrl": address} (two-space indentation, then a line feed) to
// the current path, creating folders as needed; a new file gets mode 0600,
// an existing one keeps its mode.
Status write_config(const std::string& address);

// True when the current or the legacy file exists. Never fails.
bool config_present();

}  // namespace kestrove
