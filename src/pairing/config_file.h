// The collector's configuration file: the dashboard address this computer is
// paired with. Written by pairing; read at start to tell a paired computer
// from one whose file is missing or damaged.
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

// The largest current file the start-up check reads: far more than an
// address needs.
inline constexpr size_t kConfigReadLimit = 1 << 20;

// The calls that finish the written file: a flush to disk, then the close.
// Each answers 0 or -1 with errno set, as the system calls do.
struct FileFinish {
  int (*sync)(int fd);
  int (*close)(int fd);
};

// fsync and close.
extern const FileFinish kSystemFileFinish;

// Writes {"serverUrl": address} (two-space indentation, then a line feed),
// creating folders as needed. The text goes to a new file (mode 0600 from
// its creation) in the same folder, is flushed to disk and closed, and only
// then renamed over the current file: any failure (a full disk or quota may
// show only at the flush or the close) leaves the old file whole and no new
// one behind. A current file that is a symbolic link to a regular file is
// replaced at the link's target, so the link stays; any other link is itself
// replaced.
Status write_config(const std::string& address, const FileFinish& finish = kSystemFileFinish);

// What the start-up check finds at the two paths.
struct ConfigCheck {
  // The current file reads as a JSON object, or, when there is no current
  // file, the legacy file exists.
  bool present = false;
  // The current file exists but does not read as a JSON object: what the user
  // is told (its path, why, and that connecting again replaces it).
  std::optional<std::string> damaged;
};

// Never fails: every problem reads as absent. Blocks on the disk; any thread.
ConfigCheck check_config();

// check_config().present.
bool config_present();

// The user's word on a current file at `path` that cannot be read as the
// app's settings, for `reason` (such as "it is empty").
std::string damaged_config_notice(const std::string& path, const std::string& reason);

// The current file as it is now, to put back when a pairing fails after
// writing it.
struct ConfigSnapshot {
  bool existed = false;
  std::optional<std::string> bytes;  // its bytes, when it could be read
};
ConfigSnapshot snapshot_config();

// Puts back what `snapshot` holds: the old bytes, written as write_config
// writes, or no current file when there was none. A file that existed but
// could not be read is left as it is now.
Status restore_config(const ConfigSnapshot& snapshot);

}  // namespace kestrove
