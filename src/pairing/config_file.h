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

// The calls that finish the written file: a flush to disk, then the close.
// Each answers 0 or -1 with errno set, as the system calls do.
struct FileFinish {
  int (*sync)(int fd);
  int (*close)(int fd);
};

// fsync and close.
extern const FileFinish kSystemFileFinish;

// Writes {"serverUrl": address} (two-space indentation, then a line feed) to
// the current path in place (no temporary file, so a symbolic link there is
// followed and kept), creating folders as needed; a new file gets mode 0600,
// an existing one keeps its mode. The file is flushed to disk and closed, and
// a failure of either (a full disk or quota may show only then) is reported.
Status write_config(const std::string& address, const FileFinish& finish = kSystemFileFinish);

// True when the current or the legacy file exists. Never fails.
bool config_present();

}  // namespace kestrove
