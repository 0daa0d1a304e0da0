/*
 * Table tests for read_command_line. No arguments runs the app, and a lone --version, --help or -h
 * yields text to print with exit code 0. Every other argument list is refused with exit code 2,
 * naming the first argument that does not fit and then the usage. An invalid UTF-8 byte is named
 * with the replacement character.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

namespace kestrove {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, Arguments) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    int exit_code;
    std::string starts_with;
  };
  // {"--version", "extra"} names 'extra' and {"--help", "--version"} names '--version': one
  // recognised option is allowed, and the second argument is the one refused.
  const std::vector<Case> cases = {
      {{}, Action::kRun, 0, ""},
      {{"--version"}, Action::kPrintVersion, 0, "Kestrove 0.1.0\n"},
      {{"--help"}, Action::kPrintHelp, 0, "Usage: kestrove [--version | --help]\n"},
      {{"-h"}, Action::kPrintHelp, 0, "Usage: kestrove [--version | --help]\n"},
      {{"--verbose"}, Action::kRefuse, 2, "kestrove: unknown argument '--verbose'\nUsage: kestrove"},
      {{"--version", "extra"}, Action::kRefuse, 2, "kestrove: unknown argument 'extra'\nUsage: kestrove"},
      {{"--help", "--version"}, Action::kRefuse, 2, "kestrove: unknown argument '--version'\n"},
      {{"setup"}, Action::kRefuse, 2, "kestrove: unknown argument 'setup'\n"},
      {{"a\xff"}, Action::kRefuse, 2, "kestrove: unknown argument 'a\xef\xbf\xbd'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.front());
    const CommandLine line = read_command_line(c.args);
    EXPECT_EQ(line.action, c.action);
    // Only a prefix is compared, so the full usage text is free to grow; for kRun the empty prefix
    // checks nothing about the text.
    EXPECT_EQ(line.text.substr(0, c.starts_with.size()), c.starts_with);
    EXPECT_EQ(line.exit_code, c.exit_code);
  }
}

// Here the whole text is compared, so nothing may follow the version line.
TEST(CommandLine, VersionIsOneLine) {
  EXPECT_EQ(read_command_line({"--version"}).text, "Kestrove 0.1.0\n");
}

}  // namespace
}  // namespace kestrove
