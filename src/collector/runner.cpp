#include "collector/runner.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "base/executable_path.h"
#include "base/json_read.h"
#include "base/os_error.h"
#include "base/text.h"

namespace kestrove {
namespace {

std::optional<std::string> variable_if_utf8(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// Which texts a failed run answers: the two ways of running the collector
// with captured output differ only here.
struct FailureTexts {
  std::string os_error_suffix;
  std::string empty_stderr;
  std::string unreadable_prefix;
};

const FailureTexts kRunTexts{"", "The collector did not complete.", "unreadable collector response: "};
const FailureTexts kProbeTexts{" \u2014 set KESTROVE_COLLECTOR_BIN", "", "unreadable status output: "};

std::string size_text(size_t bytes) {
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (size_t{1} << 10) && bytes % (size_t{1} << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

StatusResult collector_result(const ProcessOutcome& outcome, const ProcessSpec& spec, const FailureTexts& texts) {
  if (auto text = ended_text(outcome, spec)) return Failure{std::move(*text)};
  for (int error : {outcome.start_error, outcome.write_error, outcome.wait_error}) {
    if (error != 0) return Failure{os_error_text(error) + texts.os_error_suffix};
  }
  if (auto text = overflow_text(outcome)) return Failure{std::move(*text)};
  if (!outcome.succeeded()) return Failure{unsuccessful_exit_text(outcome.err, texts.empty_stderr)};
  StatusResult value = read_json(outcome.out);
  if (!value.ok()) return Failure{texts.unreadable_prefix + value.failure()};
  return value;
}

}  // namespace

std::optional<std::string> folder_part(const std::string& path) {
  const std::filesystem::path file(path);
  if (!file.has_relative_path()) return std::nullopt;
  std::string folder = file.parent_path().string();
  if (folder.empty()) return std::nullopt;  // a bare file name
  return folder;
}

std::string locate_collector_in(const std::optional<std::string>& executable_folder) {
  for (const char* variable : {kCollectorBinVariable, kLegacyCollectorBinVariable}) {
    if (auto value = variable_if_utf8(variable)) return *value;
  }
  if (executable_folder) {
    for (const char* name : {kCollectorFileName, kLegacyCollectorFileName}) {
      const std::string candidate = (std::filesystem::path(*executable_folder) / name).string();
      struct stat info;
      if (::stat(candidate.c_str(), &info) == 0) return candidate;
    }
  }
  return kCollectorFileName;
}

std::string locate_collector() {
  std::optional<std::string> folder;
  if (auto executable = executable_path()) folder = folder_part(*executable);
  return locate_collector_in(folder);
}

CollectorTimeLimits collector_time_limits(const char* value) {
  if (value == nullptr) return {};
  const std::optional<unsigned> seconds = whole_number_within(value, 1, 3600);
  if (!seconds) {
    return {120, 1800,
            std::string(kCollectorTimeoutVariable) + " must be a whole number of seconds from 1 to 3600; " +
                "the collector gets 2 minutes, and 30 minutes for a run"};
  }
  return {*seconds, *seconds * kRunLimitFactor, std::nullopt};
}

unsigned collector_time_limit(const std::vector<std::string>& args) {
  const CollectorTimeLimits limits = collector_time_limits(std::getenv(kCollectorTimeoutVariable));
  return !args.empty() && args.front() == "run" ? limits.run_seconds : limits.seconds;
}

std::string duration_text(unsigned seconds) {
  if (seconds % 60 == 0 && seconds > 0) {
    const unsigned minutes = seconds / 60;
    return minutes == 1 ? "1 minute" : std::to_string(minutes) + " minutes";
  }
  return seconds == 1 ? "1 second" : std::to_string(seconds) + " seconds";
}

std::string time_limit_text(unsigned seconds) {
  return "The collector did not answer within " + duration_text(seconds) + " and was stopped.";
}

ProcessSpec collector_process(const std::vector<std::string>& args, StdinMode stdin_mode) {
  ProcessSpec spec;
  spec.program = locate_collector();
  spec.args = args;
  spec.stdin_mode = stdin_mode;
  spec.own_group = true;
  spec.time_limit = std::chrono::seconds(collector_time_limit(args));
  return spec;
}

std::optional<std::string> ended_text(const ProcessOutcome& outcome, const ProcessSpec& spec) {
  if (outcome.stopped) return std::string(kRunStoppedText);
  if (outcome.timed_out) {
    return time_limit_text(static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::seconds>(spec.time_limit).count()));
  }
  return std::nullopt;
}

StatusResult run_collector(const std::vector<std::string>& args, const std::optional<std::string>& input) {
  ProcessSpec spec = collector_process(args, input ? StdinMode::kPipe : StdinMode::kInherit);
  spec.input = input.value_or("");
  return collector_result(run_process(spec), spec, kRunTexts);
}

StatusResult probe_status() {
  const ProcessSpec spec = collector_process({"status", "--json"}, StdinMode::kNull);
  return collector_result(run_process(spec), spec, kProbeTexts);
}

std::optional<std::string> run_collector_passthrough(const std::vector<std::string>& args) {
  ProcessSpec spec = collector_process(args, StdinMode::kInherit);
  spec.output_mode = OutputMode::kInherit;
  const ProcessOutcome outcome = run_process(spec);
  if (auto text = ended_text(outcome, spec)) return text;
  for (int error : {outcome.start_error, outcome.wait_error}) {
    if (error != 0) return os_error_text(error);
  }
  if (WIFSIGNALED(outcome.wait_status)) {
    return "The collector was ended by signal " + std::to_string(WTERMSIG(outcome.wait_status)) + ".";
  }
  if (WIFEXITED(outcome.wait_status) && WEXITSTATUS(outcome.wait_status) != 0) {
    return "The collector exited with status " + std::to_string(WEXITSTATUS(outcome.wait_status)) + ".";
  }
  return std::nullopt;
}

std::optional<std::string> overflow_text(const ProcessOutcome& outcome) {
  switch (outcome.overflow) {
    case Overflow::kNone:
      return std::nullopt;
    case Overflow::kOutput:
      return "The collector printed more than " + size_text(kOutputLimit) +
             " on its standard output and was stopped.";
    case Overflow::kError:
      return "The collector wrote more than " + size_text(kErrorLimit) + " to its standard error and was stopped.";
  }
  return std::nullopt;
}

std::string unsuccessful_exit_text(const std::string& stderr_bytes, const std::string& fallback) {
  std::string text = trim_white_space(decode_utf8_lossy(stderr_bytes));
  return text.empty() ? fallback : text;
}

}  // namespace kestrove
