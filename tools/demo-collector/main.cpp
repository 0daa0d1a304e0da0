// kestrove-collector (demo): a stand-in collector that simulates one
// dashboard, so the app runs out of the box. Answers go to standard output,
// one per run; failures are one line on standard error with a non-zero exit.
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "base/os_error.h"
#include "commands.h"
#include "state.h"

namespace {

using namespace kestrove;
using namespace kestrove::demo;

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

std::string host_name() {
  char buffer[256] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return "demo-collector";
  return buffer;
}

std::string now_utc() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return buffer;
}

// Standard input read to its end. A terminal counts as no input, so that
// `discover` typed by hand does not wait for a token.
Result<std::string> read_input() {
  std::string input;
  if (::isatty(STDIN_FILENO)) return input;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure{"Could not read standard input: " + os_error_text(errno)};
    if (n == 0) return input;
    input.append(buffer, static_cast<size_t>(n));
  }
}

int fail(const std::string& message, int code = kFailed) {
  std::cerr << message << '\n';
  return code;
}

// Loads the state under its lock, runs the command, and saves the state
// only when the command changed it and succeeded.
Result<std::string> execute_with_state(const Invocation& invocation, const std::string& input) {
  auto folder = prepare_state_folder();
  if (!folder) return Failure{folder.failure()};
  auto lock = lock_state(folder.value());
  if (!lock) return Failure{lock.failure()};
  auto state = load_state(folder.value(), fresh_state());
  if (!state) return Failure{state.failure()};
  const DemoState before = state.value();
  auto answer = execute(invocation, state.value(), input, Context{host_name(), now_utc()});
  if (!answer || state.value() == before) return answer;
  if (Status saved = save_state(folder.value(), state.value()); !saved) {
    return Failure{saved.failure()};
  }
  return answer;
}

int collector_main(const std::vector<std::string>& args) {
  auto invocation = parse_arguments(args);
  if (!invocation) return fail(invocation.failure(), kUsageError);
  Result<std::string> answer = std::string();
  if (invocation.value().kind == CommandKind::kVersion) {
    DemoState unused;
    answer = execute(invocation.value(), unused, {}, Context{});
  } else {
    std::string input;
    if (reads_input(invocation.value().kind)) {
      auto read = read_input();
      if (!read) return fail(read.failure());
      input = std::move(read).value();
    }
    answer = execute_with_state(invocation.value(), input);
  }
  if (!answer) return fail(answer.failure());
  std::cout << answer.value() << '\n' << std::flush;
  return std::cout ? 0 : fail("Could not write the answer.");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return collector_main(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}
