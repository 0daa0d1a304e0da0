// The demo collector's lasting state: one JSON file in one folder.
//
// The state never holds a token. Vendor credentials are remembered only by
// the name the app saves them under; the collector token is not kept at all.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/result.h"

namespace kestrove::demo {

// The account and project chosen for one service, as `configure` received them.
struct Mapping {
  std::optional<std::string> account_ref;
  std::optional<std::string> resource_ref;
  std::optional<std::string> resource_name;
  std::optional<std::string> url;

  bool operator==(const Mapping&) const = default;
};

struct DemoState {
  // The dashboard address accepted by `pair-check`; unset until paired.
  std::optional<std::string> server_url;
  // Vendor key -> credential name of the saved vendor token.
  std::map<std::string, std::string> saved_credentials;
  // Service id -> its chosen account and project.
  std::map<std::string, Mapping> mappings;
  // ISO-8601 UTC time of the last successful `run`.
  std::optional<std::string> last_success_at;
  // Set by `install`.
  bool automatic_collection = false;

  bool operator==(const DemoState&) const = default;
};

// The state folder: $KESTROVE_DEMO_STATE, else $XDG_STATE_HOME/kestrove-demo
// (only when absolute), else $HOME/.local/state/kestrove-demo. Created when
// missing.
Result<std::filesystem::path> prepare_state_folder();

// An exclusive lock on the state folder, held for one whole command so that
// collector runs started at the same time never lose each other's changes.
class StateLock {
 public:
  explicit StateLock(int fd) : fd_(fd) {}
  StateLock(StateLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
  StateLock& operator=(StateLock&&) = delete;
  ~StateLock();

 private:
  int fd_;
};

Result<StateLock> lock_state(const std::filesystem::path& folder);

// Reads the state file of `folder`; answers `fresh` when there is none yet.
Result<DemoState> load_state(const std::filesystem::path& folder, DemoState fresh);

// Replaces the state file atomically (temporary file, then rename).
Status save_state(const std::filesystem::path& folder, const DemoState& state);

}  // namespace kestrove::demo
