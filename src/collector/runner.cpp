#include "collector/runner.h"

#include <sys/stat.h>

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

StatusResult collector_result(const ProcessOutcome& outcome, const FailureTexts& texts) {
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

ProcessSpec collector_process(const std::vector<std::string>& args, StdinMode stdin_mode) {
  ProcessSpec spec;
  spec.program = locate_collector();
  spec.args = args;
  spec.stdin_mode = stdin_mode;
  return spec;
}

StatusResult run_collector(const std::vector<std::string>& args, const std::optional<std::string>& input) {
  ProcessSpec spec = collector_process(args, input ? StdinMode::kPipe : StdinMode::kInherit);
  spec.input = input.value_or("");
  return collector_result(run_process(spec), kRunTexts);
}

StatusResult probe_status() {
  return collector_result(run_process(collector_process({"status", "--json"}, StdinMode::kNull)),
                          kProbeTexts);
}

void run_collector_passthrough(const std::vector<std::string>& args) {
  ProcessSpec spec = collector_process(args, StdinMode::kInherit);
  spec.output_mode = OutputMode::kInherit;
  run_process(spec);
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
