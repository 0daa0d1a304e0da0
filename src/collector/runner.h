// Locating the collector program and running it.
//
// Every operation chooses the program anew (nothing is cached), inherits the
// app's environment and working folder, and puts no time limit on the child.
// The run operations block until the child has exited: call them on a worker
// thread, never on the main thread. Any number may run at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "base/result.h"

namespace kestrove {

// The outcome of one collector run: the JSON value it printed, or a failure text.
using StatusResult = Result<nlohmann::json>;

inline constexpr const char* kCollectorFileName = "kestrove-collector";
inline constexpr const char* kLegacyCollectorFileName = "varnel-collector";
inline constexpr const char* kCollectorBinVariable = "KESTROVE_COLLECTOR_BIN";
inline constexpr const char* kLegacyCollectorBinVariable = "VARNEL_COLLECTOR_BIN";

// The collector program: $KESTROVE_COLLECTOR_BIN, $VARNEL_COLLECTOR_BIN (each
// only when valid UTF-8, used unchecked), then "kestrove-collector" or
// "varnel-collector" beside the app's executable, then the bare name
// "kestrove-collector" (looked up through PATH). Never fails.
std::string locate_collector();

// locate_collector's steps with the executable's folder given: nullopt skips
// the look beside the executable.
std::string locate_collector_in(const std::optional<std::string>& executable_folder);

// The folder part of a path ("/opt/app/bin" for "/opt/app/bin/app", "/" for
// "/app"); nullopt when there is none (an empty path, a root, a bare name).
std::optional<std::string> folder_part(const std::string& path);

// A process description for the located collector with `args` and the given
// standard input; output is captured. For runs that need their own handling
// of the outcome.
ProcessSpec collector_process(const std::vector<std::string>& args, StdinMode stdin_mode);

// Runs the collector with `args`. When `input` is given it is written whole to
// the child's standard input, which is then closed; otherwise the child
// inherits the app's standard input. Standard output and error are captured.
StatusResult run_collector(const std::vector<std::string>& args,
                           const std::optional<std::string>& input = std::nullopt);

// `status --json` with standard input on the null device, with the status
// bar's own failure texts (see the .cpp).
StatusResult probe_status();

// Runs the collector with the app's own three standard streams and waits for
// it. Whether it started and how it ended are ignored.
void run_collector_passthrough(const std::vector<std::string>& args);

// The failure text of a run that was ended because it wrote more than the
// limit of a captured stream (see ProcessSpec), or nullopt.
std::optional<std::string> overflow_text(const ProcessOutcome& outcome);

// The failure text of a finished child that did not succeed: its standard
// error decoded as UTF-8 (invalid sequences replaced) and trimmed, or
// `fallback` when nothing is left.
std::string unsuccessful_exit_text(const std::string& stderr_bytes, const std::string& fallback);

}  // namespace kestrove
