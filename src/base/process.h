// Running a child process to its end, with pipes. POSIX (Linux and macOS).
//
// Thread rule: callable from any thread, any number at once. Every pipe is
// created close-on-exec, so a child never inherits another run's pipe ends
// (which would keep that run from seeing end of file).
// Blocks the calling thread until the child has exited: never call it on the
// main thread. No time limit is put on the child.
#pragma once

#include <string>
#include <vector>

namespace kestrove {

enum class StdinMode {
  kInherit,  // the app's own standard input
  kNull,     // /dev/null
  kPipe,     // a pipe carrying ProcessSpec::input, closed after writing
};

enum class OutputMode {
  kCapture,  // standard output and error captured, drained together
  kInherit,  // the app's own standard output and error
};

struct ProcessSpec {
  // A path (absolute or relative to the working folder) or a bare name looked
  // up through PATH. Started as given: no shell, no checks.
  std::string program;
  // Arguments after the program name (argv[1..]).
  std::vector<std::string> args;
  StdinMode stdin_mode = StdinMode::kInherit;
  std::string input;  // written whole when stdin_mode is kPipe
  OutputMode output_mode = OutputMode::kCapture;
};

struct ProcessOutcome {
  // errno of the failed start, 0 when the child started.
  int start_error = 0;
  // errno of the failed input write (the child is then not waited for), 0 if none.
  int write_error = 0;
  // errno of a failed read or wait, 0 if none.
  int wait_error = 0;
  // Raw wait status (as from waitpid) when the child was waited for.
  int wait_status = 0;
  std::string out;
  std::string err;

  bool started() const { return start_error == 0; }
  // True when the child was waited for and exited with code 0.
  bool succeeded() const;
};

ProcessOutcome run_process(const ProcessSpec& spec);

}  // namespace kestrove
