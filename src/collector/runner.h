// Locating the collector program and running it.
//
// Every operation chooses the program anew (nothing is cached) and inherits
// the app's environment and working folder. Each run leads a process group of
// its own and has a time limit (collector_time_limits): past it the group is
// ended and the run fails with time_limit_text. A run also ends when the
// stop of its thread is set (base/process.h: a page action whose window
// closed) or the app ends.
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

// The time limits of collector runs: `run` (a collection, which may take
// long) and every other subcommand. kCollectorTimeoutVariable (whole seconds,
// 1 to 3600) sets the other subcommands' limit, and `run` gets 15 times it.
inline constexpr const char* kCollectorTimeoutVariable = "KESTROVE_COLLECTOR_TIMEOUT_SECONDS";
inline constexpr unsigned kRunLimitFactor = 15;

struct CollectorTimeLimits {
  unsigned seconds = 120;      // every subcommand but `run`
  unsigned run_seconds = 1800;  // `run`
  std::optional<std::string> problem;  // why `value` was not used, when it was set and not taken
};

// The limits that `value` (the variable's value, or null when unset) asks
// for; the defaults when it is unset or not a whole number from 1 to 3600.
CollectorTimeLimits collector_time_limits(const char* value);

// The limit of a run with `args`, from the variable as it is now.
unsigned collector_time_limit(const std::vector<std::string>& args);

// "1 minute", "N minutes" for a whole number of minutes, else "1 second",
// "N seconds".
std::string duration_text(unsigned seconds);

// "The collector did not answer within {duration} and was stopped."
std::string time_limit_text(unsigned seconds);

// The failure text of a run that was stopped before it ended (its window
// closed, a newer request of the same kind took its place, or the app is
// ending). Its answer is dropped; the user does not see it where things go
// as they should.
inline constexpr const char* kRunStoppedText = "The collector was stopped before it answered.";

// A process description for the located collector with `args` and the given
// standard input; output is captured, the child leads a group of its own and
// has its time limit. For runs that need their own handling of the outcome.
ProcessSpec collector_process(const std::vector<std::string>& args, StdinMode stdin_mode);

// The failure text of a run that was ended at its time limit or by its stop,
// or nullopt.
std::optional<std::string> ended_text(const ProcessOutcome& outcome, const ProcessSpec& spec);

// Runs the collector with `args`. When `input` is given it is written whole to
// the child's standard input, which is then closed; otherwise the child
// inherits the app's standard input. Standard output and error are captured.
StatusResult run_collector(const std::vector<std::string>& args,
                           const std::optional<std::string>& input = std::nullopt);

// `status --json` with standard input on the null device, with the status
// bar's own failure texts (see the .cpp).
StatusResult probe_status();

// Runs the collector with the app's own three standard streams and waits for
// it (within its time limit). Answers nothing when it exited with status 0,
// else why not: the start's operating-system error text, the exit status, the
// signal, or the limit's text.
std::optional<std::string> run_collector_passthrough(const std::vector<std::string>& args);

// The failure text of a run that was ended because it wrote more than the
// limit of a captured stream (see ProcessSpec), or nullopt.
std::optional<std::string> overflow_text(const ProcessOutcome& outcome);

// The failure text of a finished child that did not succeed: its standard
// error decoded as UTF-8 (invalid sequences replaced) and trimmed, or
// `fallback` when nothing is left.
std::string unsuccessful_exit_text(const std::string& stderr_bytes, const std::string& fallback);

}  // namespace kestrove
