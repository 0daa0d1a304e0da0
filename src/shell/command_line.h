// The app's command line: no arguments starts the app; --version and --help
// answer at once, without a tray or a display.
#pragma once

#include <string>
#include <vector>

namespace kestrove {

struct CommandLine {
  enum class Action { kRun, kPrintVersion, kPrintHelp, kRefuse };
  Action action = Action::kRun;
  std::string text;  // what to print: on standard output, or for kRefuse on standard error
  int exit_code = 0;  // for everything but kRun
};

// Reads the arguments after the program name.
CommandLine read_command_line(const std::vector<std::string>& args);

}  // namespace kestrove
