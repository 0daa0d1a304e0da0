#include "shell/command_line.h"

#include "base/text.h"

namespace kestrove {
namespace {

constexpr const char* kUsage =
    "Usage: kestrove [--version | --help]\n"
    "\n"
    "Kestrove shows the Kestrove collector's status in the status bar and pairs\n"
    "this computer with your dashboard in its setup window.\n"
    "\n"
    "Without arguments it starts in the status bar. It runs once per session:\n"
    "starting it again opens the setup window of the running app.\n"
    "\n"
    "  --version  print the version and exit\n"
    "  --help     print this help and exit\n";

}  // namespace

CommandLine read_command_line(const std::vector<std::string>& args) {
  if (args.empty()) return {};
  const std::string& first = args.front();
  if (args.size() == 1 && first == "--version") {
    return {CommandLine::Action::kPrintVersion, std::string("Kestrove ") + KESTROVE_VERSION + "\n", 0};
  }
  if (args.size() == 1 && (first == "--help" || first == "-h")) {
    return {CommandLine::Action::kPrintHelp, kUsage, 0};
  }
  // Shown on a terminal: bytes that are not UTF-8 are replaced.
  const std::string& odd = (first == "--version" || first == "--help" || first == "-h") ? args[1] : first;
  return {CommandLine::Action::kRefuse,
          "kestrove: unknown argument '" + decode_utf8_lossy(odd) + "'\n" + kUsage, 2};
}

}  // namespace kestrove
