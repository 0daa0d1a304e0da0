/*
 * Runs the collector runner against real shell scripts written into temporary folders. Each test
 * points the collector variables at a script through a fixture object that it holds while it makes
 * its calls. It then checks what run_collector, probe_status or run_collector_passthrough answer.
 * The locating tests build folders of files, folders and links and compare the path
 * locate_collector_in picks. The running tests check parsed JSON values and failure texts, which
 * standard input the script sees, the output size and nesting limits, and the time limits per kind
 * of run.
 */
#include "collector/runner.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/executable_path.h"
#include "base/json_read.h"
#include "base/os_error.h"
#include "base/text.h"
#include "unit/collector_fixture.h"
#include "unit/test_support.h"

namespace kestrove {
namespace {

using nlohmann::json;
using testing::await_file;
using testing::CollectorVariables;
using testing::EnvOverride;
using testing::file_identity;
using testing::gone;
using testing::own_descriptor_identity;
using testing::parse_error_of;
using testing::probe;
using testing::read_file;
using testing::TempDir;
using testing::write_script;

// probe_status appends this to its start failures; run_collector reports the OS error text alone,
// as ProgramThatCannotStart shows.
const std::string kProbeSuffix = " \u2014 set KESTROVE_COLLECTOR_BIN";
// Two bytes that are not valid UTF-8; the locate cases use them to show that a variable holding
// such bytes counts as unset.
const std::string kInvalidUtf8 = "\xFF\xFE";

// A collector script in its own folder, named by KESTROVE_COLLECTOR_BIN.
struct Collector {
  // Members are built in declaration order, so dir exists before the script path is made from it;
  // variables then names that script as the current collector, with no legacy value.
  explicit Collector(const std::string& body)
      : program(write_script(dir / "collector", body)), variables(program, std::nullopt) {}
  TempDir dir;
  std::string program;
  CollectorVariables variables;
};

// ---- locating -------------------------------------------------------------

enum class Entry { kFile, kFolder, kDanglingLink, kLinkToFile };

// The cases fix the search order. A current variable that is valid UTF-8 wins unchecked, even when
// empty, relative or missing. Next comes the legacy variable, then the current file name beside
// the executable, then the legacy file name, and last the bare name.
TEST(LocateCollector, FirstMatchWins) {
  struct Case {
    std::string name;
    std::optional<std::string> current;
    std::optional<std::string> legacy;
    std::vector<std::pair<std::string, Entry>> beside;  // entries in the executable's folder
    std::string expected;  // "<dir>/" stands for the executable's folder
  };
  // Existence is what counts beside the executable: a folder or a link to a file matches, while a
  // dangling link is skipped in favour of the next name.
  const std::vector<Case> cases = {
      {"current variable, used unchecked", "/no/such/collector", "/legacy", {{kCollectorFileName, Entry::kFile}},
       "/no/such/collector"},
      {"empty current variable", "", "/legacy", {}, ""},
      {"relative current variable", "bin/c", std::nullopt, {}, "bin/c"},
      {"current not UTF-8 counts as unset", kInvalidUtf8, "/legacy", {}, "/legacy"},
      {"legacy variable", std::nullopt, "/legacy", {{kCollectorFileName, Entry::kFile}}, "/legacy"},
      {"legacy not UTF-8 either", kInvalidUtf8, kInvalidUtf8, {{kLegacyCollectorFileName, Entry::kFile}},
       "<dir>/varnel-collector"},
      {"both beside", std::nullopt, std::nullopt,
       {{kCollectorFileName, Entry::kFile}, {kLegacyCollectorFileName, Entry::kFile}},
       "<dir>/kestrove-collector"},
      {"only legacy beside", std::nullopt, std::nullopt, {{kLegacyCollectorFileName, Entry::kFile}},
       "<dir>/varnel-collector"},
      {"a folder of that name passes", std::nullopt, std::nullopt, {{kCollectorFileName, Entry::kFolder}},
       "<dir>/kestrove-collector"},
      {"a link to a file passes", std::nullopt, std::nullopt, {{kCollectorFileName, Entry::kLinkToFile}},
       "<dir>/kestrove-collector"},
      {"a dangling link does not", std::nullopt, std::nullopt,
       {{kCollectorFileName, Entry::kDanglingLink}, {kLegacyCollectorFileName, Entry::kFile}},
       "<dir>/varnel-collector"},
      {"nothing found", std::nullopt, std::nullopt, {}, "kestrove-collector"},
  };
  // A fresh folder per case keeps one case's entries out of the next case's search.
  for (const Case& c : cases) {
    TempDir dir;
    for (const auto& [name, entry] : c.beside) {
      const std::string path = dir / name;
      switch (entry) {
        case Entry::kFile:
          write_script(path, "exit 0");
          break;
        case Entry::kFolder:
          std::filesystem::create_directory(path);
          break;
        case Entry::kDanglingLink:
          // The link's target is never created, so the entry exists only as a link that resolves
          // to nothing.
          std::filesystem::create_symlink(dir / "gone", path);
          break;
        case Entry::kLinkToFile:
          // The target has a name matching neither collector name, so only the link itself can be
          // found.
          write_script(dir / "target", "exit 0");
          std::filesystem::create_symlink(dir / "target", path);
          break;
      }
    }
    // Held for the rest of the iteration so locate_collector_in reads these variable values.
    CollectorVariables variables(c.current, c.legacy);
    std::string expected = c.expected;
    // substr(6) drops the six-character marker, so "<dir>/x" becomes dir / "x".
    if (expected.starts_with("<dir>/")) expected = dir / expected.substr(6);
    EXPECT_EQ(locate_collector_in(dir.path()), expected) << c.name;
  }
}

// With neither variable set and no folder to search, only the bare file name is left.
TEST(LocateCollector, NoExecutableFolderFallsBackToTheBareName) {
  CollectorVariables variables(std::nullopt, std::nullopt);
  EXPECT_EQ(locate_collector_in(std::nullopt), "kestrove-collector");
}

// locate_collector must search the folder of this test binary, and a set current variable
// overrides that search.
TEST(LocateCollector, LooksBesideTheRunningExecutable) {
  CollectorVariables variables(std::nullopt, std::nullopt);
  const std::optional<std::string> executable = executable_path();
  ASSERT_TRUE(executable.has_value());
  EXPECT_TRUE(std::filesystem::path(*executable).is_absolute()) << *executable;
  // The file name check shows executable_path found this test binary and not some other program.
  EXPECT_EQ(std::filesystem::path(*executable).filename(), "kestrove_unit_tests");
  EXPECT_EQ(locate_collector(), locate_collector_in(folder_part(*executable)));

  EnvOverride set(kCollectorBinVariable, "/chosen/collector");
  EXPECT_EQ(locate_collector(), "/chosen/collector");
}

// The last component is dropped: a root-level file gives "/", while the root itself, an empty
// string or a name with no slash has no folder.
TEST(FolderPart, TakesTheFolderOrNothing) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/opt/app/bin/app", "/opt/app/bin"},
      {"/app", "/"},
      {"rel/app", "rel"},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"app", std::nullopt},
  };
  for (const auto& [path, folder] : cases) EXPECT_EQ(folder_part(path), folder) << path;
}

// ---- running ----------------------------------------------------------------

// Each fixture is run both ways; the two differ only in their failure texts.
TEST(RunCollector, OutcomesOfFinishedRuns) {
  // run is what run_collector should answer, probe what probe_status should; they differ in the
  // silent-failure text, which is empty for probe, and in the prefix for unreadable output.
  struct Case {
    std::string name;
    std::string body;
    StatusResult run;
    StatusResult probe;
  };
  // parse_error_of gives the JSON reader's own message for a text, so expectations follow the
  // reader's wording.
  const std::string kEmpty = parse_error_of("");
  const std::string kTrailing = parse_error_of("{\"a\":1} {\"b\":2}");
  const json status = {{"ok", true}, {"server", {{"ok", false}}}};
  // On a nonzero exit or a signal, any output is ignored even when it is valid JSON, and the
  // trimmed standard error becomes the text; invalid bytes there become the replacement character.
  const std::vector<Case> cases = {
      {"JSON with white space around it", "printf ' \\n{\"ok\":true,\"server\":{\"ok\":false}}\\n  \\n'", status,
       status},
      {"warnings on standard error are dropped", "echo warning >&2; echo '[1,\"two\"]'", json::array({1, "two"}),
       json::array({1, "two"})},
      {"a scalar is a value too", "echo 42", json(42), json(42)},
      {"failure with indented line", "echo '{}'; printf '  collector says no\\n' >&2; exit 3",
       Failure{"collector says no"}, Failure{"collector says no"}},
      {"failure with nothing said", "exit 1", Failure{"The collector did not complete."}, Failure{""}},
      {"failure with only white space", "printf ' \\n\\t' >&2; exit 1", Failure{"The collector did not complete."},
       Failure{""}},
      {"invalid UTF-8 on standard error", "printf 'bad \\377 byte\\n' >&2; exit 2",
       Failure{"bad \xEF\xBF\xBD byte"}, Failure{"bad \xEF\xBF\xBD byte"}},
      {"killed by a signal", "echo dying >&2; kill -KILL $$", Failure{"dying"}, Failure{"dying"}},
      {"killed silently", "kill -TERM $$", Failure{"The collector did not complete."}, Failure{""}},
      {"empty output", "exit 0", Failure{"unreadable collector response: " + kEmpty},
       Failure{"unreadable status output: " + kEmpty}},
      {"two JSON values", "echo '{\"a\":1} {\"b\":2}'", Failure{"unreadable collector response: " + kTrailing},
       Failure{"unreadable status output: " + kTrailing}},
  };
  for (const Case& c : cases) {
    Collector collector(c.body);
    // Both calls run while the list is built, run_collector first, so both runs of the script are
    // over before either result is checked.
    for (const auto& [how, actual, expected] :
         {std::tuple{"run_collector", run_collector({"status", "--json"}), c.run},
          std::tuple{"probe_status", probe_status(), c.probe}}) {
      SCOPED_TRACE(c.name + " / " + how);
      // Printing whichever side exists shows what an unexpected outcome held.
      ASSERT_EQ(actual.ok(), expected.ok()) << (actual.ok() ? actual.value().dump() : actual.failure());
      if (expected.ok()) {
        EXPECT_EQ(actual.value(), expected.value());
      } else {
        EXPECT_EQ(actual.failure(), expected.failure());
      }
    }
  }
}

// A current variable that cannot be executed is used as it stands: the legacy variable, which
// names a working script, is not tried.
TEST(RunCollector, ProgramThatCannotStart) {
  TempDir dir;
  testing::write_file(dir / "not-executable", "#!/bin/sh\necho '{}'\n", 0644);
  write_script(dir / "kestrove-collector", "echo '{}'");  // never consulted
  struct Case {
    std::string program;
    int error;
  };
  // A missing file and an empty path give ENOENT; a file without the execute bit and a folder give
  // EACCES.
  for (const Case& c : std::vector<Case>{
           {dir / "missing", ENOENT}, {"", ENOENT}, {dir / "not-executable", EACCES}, {dir.path(), EACCES}}) {
    CollectorVariables variables(c.program, dir / "kestrove-collector");
    const std::string text = os_error_text(c.error);
    // With or without input, run_collector's failure is the OS error text alone.
    EXPECT_EQ(run_collector({"status", "--json"}).failure(), text) << c.program;
    EXPECT_EQ(run_collector({"x"}, "input").failure(), text) << c.program;
    EXPECT_EQ(probe_status().failure(), text + kProbeSuffix) << c.program;
  }
}

// A name without a slash is found by searching PATH, not the current folder.
TEST(RunCollector, BareNameIsLookedUpThroughThePath) {
  TempDir dir;
  write_script(dir / "kestrove-collector", "echo '\"found on PATH\"'");
  // The test folder comes first, so its script is found before anything in the system folders.
  EnvOverride path("PATH", dir.path() + ":/usr/bin:/bin");
  // The name locate_collector answers when nothing else is found.
  CollectorVariables variables(locate_collector_in(std::nullopt), std::nullopt);
  EXPECT_EQ(run_collector({"status"}).value(), json("found on PATH"));
}

// The printf wraps each argument in brackets, so the space, dollar sign and semicolon arriving
// literally show that nothing reparses the arguments.
TEST(RunCollector, ArgumentsAndInputReachTheCollectorUnchanged) {
  Collector collector(
      "printf '[%s]' \"$@\" > \"$(dirname \"$0\")/argv\"; cat > \"$(dirname \"$0\")/stdin\"; echo null");
  // The explicit length 20 keeps the NUL byte and the three bytes after it, which a plain C string
  // would cut off; the stdin file must match all of them.
  const std::string input("{\"token\":\"a b\"}\n\0end", 20);
  StatusResult result = run_collector({"pair-check", " $HOME; echo x "}, input);
  ASSERT_TRUE(result.ok()) << result.failure();
  EXPECT_EQ(result.value(), json(nullptr));
  EXPECT_EQ(read_file(collector.dir / "argv"), "[pair-check][ $HOME; echo x ]");
  EXPECT_EQ(read_file(collector.dir / "stdin"), input);
}

// probe() records the identity of descriptor 0. Without input, run_collector shares the test's
// standard input, while probe_status gives the script /dev/null.
TEST(RunCollector, StandardInputIsInheritedWithoutInputAndNullForTheProbe) {
  Collector collector(probe() + " \"$(dirname \"$0\")/stdin\" id 0; echo '{}'");
  ASSERT_TRUE(run_collector({"status", "--json"}).ok());
  EXPECT_EQ(read_file(collector.dir / "stdin"), own_descriptor_identity(0) + "\n");
  ASSERT_TRUE(probe_status().ok());
  EXPECT_EQ(read_file(collector.dir / "stdin"), file_identity("/dev/null") + "\n");
}

TEST(RunCollector, InputRefusedByTheCollector) {
  // The script closes its standard input at once, so writing 4 MiB meets a closed pipe. The
  // failure is EPIPE's text, not the line on standard error.
  Collector collector("exec 0<&-; echo early >&2; exit 1");
  EXPECT_EQ(run_collector({"discover", "svc"}, std::string(4 << 20, 't')).failure(), os_error_text(EPIPE));
}

// No time limit: the run lasts until the collector ends, here when the test
// kills it; what it wrote on standard error becomes the failure text.
TEST(RunCollector, RunsUntilTheCollectorIsKilled) {
  // The pid is written under a temporary name and then renamed, so await_file never reads a
  // half-written number. exec lets sleep keep the shell's pid, so the kill reaches the process the
  // runner waits for.
  Collector collector(
      "echo 'stopped from outside' >&2; d=$(dirname \"$0\"); echo $$ > \"$d/pid.tmp\"; mv \"$d/pid.tmp\" "
      "\"$d/pid\"; exec sleep 600");
  std::optional<StatusResult> result;
  // run_collector blocks until the collector ends, so it runs on another thread while this one
  // kills the collector.
  std::thread runner([&] { result.emplace(run_collector({"run"})); });
  await_file(collector.dir / "pid");
  ::kill(std::stoi(read_file(collector.dir / "pid").value()), SIGKILL);
  runner.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->failure(), "stopped from outside");
}

// `levels` arrays (or objects with a member "a") inside one another.
std::string nested(size_t levels, bool objects) {
  // Example: nested(2, false) gives [[0]] and nested(2, true) gives {"a":{"a":0}}.
  std::string text;
  for (size_t i = 0; i < levels; ++i) text += objects ? "{\"a\":" : "[";
  text += "0";
  for (size_t i = 0; i < levels; ++i) text += objects ? "}" : "]";
  return text;
}

// Builds the value that nested(levels, false) should parse to; each pass wraps the last value in a
// one-element array, so 2 levels give [[0]].
json nested_value(size_t levels) {
  json value = 0;
  for (size_t i = 0; i < levels; ++i) value = json::array({std::move(value)});
  return value;
}

// Values nested deeper than the limit are refused while they are read: the
// library would otherwise overflow the stack when such a value is copied or
// written out (a hundred thousand levels end the app).
TEST(RunCollector, DeeplyNestedOutputIsRefused) {
  // The same text follows each runner's own prefix.
  const std::string too_deep = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  struct Case {
    std::string name;
    std::string output;
    bool refused;
  };
  // The last case keeps only the first 500000 bytes, which are exactly the 100000 openings of five
  // bytes each. No value and no closing follows, yet the failure still reports depth, not the
  // missing end.
  const std::vector<Case> cases = {
      {"arrays at the limit", nested(kMaxJsonDepth, false), false},
      {"arrays one past the limit", nested(kMaxJsonDepth + 1, false), true},
      {"objects one past the limit", nested(kMaxJsonDepth + 1, true), true},
      {"a hundred thousand arrays", nested(100000, false), true},
      {"a hundred thousand objects left open", nested(100000, true).substr(0, 500000), true},
  };
  // One script serves every case: it prints the output file, which each case rewrites before
  // running.
  Collector collector("cat \"$(dirname \"$0\")/output\"");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(collector.dir / "output", c.output);
    const StatusResult run = run_collector({"status", "--json"});
    const StatusResult probe = probe_status();
    if (c.refused) {
      EXPECT_EQ(run.failure(), "unreadable collector response: " + too_deep);
      EXPECT_EQ(probe.failure(), "unreadable status output: " + too_deep);
    } else {
      ASSERT_TRUE(run.ok()) << run.failure();
      // Only the case exactly at the limit is accepted, so its value must be kMaxJsonDepth arrays
      // deep.
      EXPECT_EQ(run.value(), nested_value(kMaxJsonDepth));
    }
  }
}

// The JSON reader's description of an error quotes the bytes it read; a
// failure text is UTF-8 all the same.
TEST(RunCollector, FailureTextsAreUtf8WhateverTheCollectorPrinted) {
  struct Case {
    std::string name;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"a byte that is not UTF-8", "\xFF"},
      {"after a valid prefix", "{\"a\": \xC3\x28}"},
      {"a truncated sequence", "[\"x\", \xE2\x82"},
  };
  Collector collector("cat \"$(dirname \"$0\")/output\"");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(collector.dir / "output", c.output);
    // The reader's description of this text, which the next line confirms is not valid UTF-8.
    const std::string description = parse_error_of(c.output);
    ASSERT_FALSE(is_valid_utf8(description)) << "the reader no longer quotes raw bytes";
    for (const StatusResult& result : {run_collector({"status", "--json"}), probe_status()}) {
      ASSERT_FALSE(result.ok());
      EXPECT_TRUE(is_valid_utf8(result.failure())) << result.failure();
      // The failure must end with the description after lossy decoding, so only the bad bytes
      // differ from the reader's text.
      EXPECT_TRUE(result.failure().ends_with(decode_utf8_lossy(description))) << result.failure();
    }
  }
}

// A collector that floods a stream is stopped with a text that says so; the
// next run starts afresh.
TEST(RunCollector, FloodedOutputStopsTheCollector) {
  const std::string kOutputFlood = "The collector printed more than 16 MiB on its standard output and was stopped.";
  const std::string kErrorFlood = "The collector wrote more than 64 KiB to its standard error and was stopped.";
  struct Case {
    std::string name;
    std::string body;
    std::string text;
  };
  // head writes exactly 16 MiB after the four bytes of "[1]" and its newline, so the output passes
  // the limit by those four bytes. An answer that follows a flood of standard error does not save
  // the run.
  const std::vector<Case> cases = {
      {"endless standard output", "yes", kOutputFlood},
      {"standard output just past the limit", "echo '[1]'; head -c 16777216 /dev/zero", kOutputFlood},
      {"endless standard error before an answer", "yes >&2; echo '{}'", kErrorFlood},
      {"endless standard error of a failure", "yes 'a failure' >&2; exit 1", kErrorFlood},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Collector collector(c.body);
    // Every kind of call stops with the same text, with input or without it.
    EXPECT_EQ(run_collector({"status", "--json"}).failure(), c.text);
    EXPECT_EQ(run_collector({"discover", "svc"}, "token").failure(), c.text);
    EXPECT_EQ(probe_status().failure(), c.text);
  }
  // A new collector after the flooded ones answers normally, so nothing from the stopped runs
  // carries over.
  Collector sane("echo '{\"ok\": true}'");
  EXPECT_EQ(probe_status().value(), json::parse(R"({"ok": true})"));
}

// A collector that leaves a process behind (a daemon, `sleep 600 &`) is done
// when it exits, not when that process ends.
TEST(RunCollector, BackgroundProcessOfTheCollectorIsNotWaitedFor) {
  // $! is the background sleep's pid. It is written before the answer, so the file exists once the
  // run returns.
  Collector collector("sleep 600 & echo $! > \"$(dirname \"$0\")/background\"; echo '{\"ok\": true}'");
  const StatusResult result = run_collector({"status", "--json"});
  const pid_t background = std::stoi(read_file(collector.dir / "background").value());
  // Signal 0 only tests that the process exists, so success shows the run returned while its child
  // still ran.
  EXPECT_EQ(::kill(background, 0), 0) << "still running";
  ::kill(background, SIGKILL);
  ASSERT_TRUE(result.ok()) << result.failure();
  EXPECT_EQ(result.value(), json::parse(R"({"ok": true})"));
}

// probe() records descriptors 0, 1 and 2, which must match the test's own, so the collector shares
// all three streams. The sleep and the final rename put the files in place only just before the
// exit.
TEST(RunCollectorPassthrough, UsesTheAppsStreamsAndWaits) {
  Collector collector(
      probe() + " \"$(dirname \"$0\")/fds.tmp\" id 0 1 2; sleep 0.1; "
      "printf '[%s]' \"$@\" > \"$(dirname \"$0\")/argv\"; mv \"$(dirname \"$0\")/fds.tmp\" \"$(dirname \"$0\")/fds\"; exit 5");
  // The failure is a sentence built from the exit status, not from anything the collector printed.
  EXPECT_EQ(run_collector_passthrough({"run"}), "The collector exited with status 5.");
  // Both files exist on return: the call waited for the end.
  EXPECT_EQ(read_file(collector.dir / "argv"), "[run]");
  EXPECT_EQ(read_file(collector.dir / "fds"), own_descriptor_identity(0) + "\n" + own_descriptor_identity(1) + "\n" +
                                                  own_descriptor_identity(2) + "\n");
}

// Success gives no reason. Text on standard error is not used, a signal is named by number, and a
// start failure gives the OS error text.
TEST(RunCollectorPassthrough, AnswersWhyTheRunFailed) {
  struct Case {
    const char* body;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"exit 0", std::nullopt},
      {"echo 'vendor down' >&2; exit 3", "The collector exited with status 3."},
      {"kill -9 $$", "The collector was ended by signal 9."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Collector collector(c.body);
    EXPECT_EQ(run_collector_passthrough({"run"}), c.reason);
  }
  TempDir dir;
  CollectorVariables variables(dir / "missing", std::nullopt);
  EXPECT_EQ(run_collector_passthrough({"run"}), os_error_text(ENOENT));
}

// ---- time limits ----------------------------------------------------------

TEST(CollectorTimeLimits, TheVariableSetsWholeSecondsWithinBounds) {
  struct Case {
    const char* value;
    unsigned seconds;
    unsigned run_seconds;
    bool problem;
  };
  // The run limit is fifteen times the other one: 1 gives 15, 45 gives 675 and 3600 gives 54000.
  // Any value that is not a plain whole number from 1 to 3600 falls back to 120 and 1800 and sets
  // problem, including an empty value, a leading space, a decimal point and a number too big for
  // 64 bits.
  const Case cases[] = {
      {nullptr, 120, 1800, false}, {"1", 1, 15, false},       {"45", 45, 675, false},
      {"3600", 3600, 54000, false}, {"0", 120, 1800, true},   {"3601", 120, 1800, true},
      {"", 120, 1800, true},        {"-5", 120, 1800, true},  {"5s", 120, 1800, true},
      {" 5", 120, 1800, true},      {"1.5", 120, 1800, true}, {"99999999999999999999", 120, 1800, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    const CollectorTimeLimits limits = collector_time_limits(c.value);
    EXPECT_EQ(limits.seconds, c.seconds);
    EXPECT_EQ(limits.run_seconds, c.run_seconds);
    EXPECT_EQ(limits.problem.has_value(), c.problem);
  }
  // The problem text gives the allowed range and states the fallbacks in duration_text's wording.
  EXPECT_EQ(collector_time_limits("x").problem,
            "KESTROVE_COLLECTOR_TIMEOUT_SECONDS must be a whole number of seconds from 1 to 3600; "
            "the collector gets 2 minutes, and 30 minutes for a run");
}

// Only the run subcommand gets run_seconds, so a limit of 4 gives it 60; the other subcommands get
// 4. An invalid value brings back both defaults.
TEST(CollectorTimeLimits, RunGetsItsOwnLimit) {
  EnvOverride limit(kCollectorTimeoutVariable, "4");
  EXPECT_EQ(collector_time_limit({"run"}), 60u);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"status", "--json"}, {"pair-check"}, {"install"}, {"discover", "x"}}) {
    EXPECT_EQ(collector_time_limit(args), 4u) << args.front();
  }
  EnvOverride bad(kCollectorTimeoutVariable, "0");
  EXPECT_EQ(collector_time_limit({"run"}), 1800u);
  EXPECT_EQ(collector_time_limit({"status", "--json"}), 120u);
}

TEST(DurationText, MinutesWhenWholeElseSeconds) {
  // Minutes are used only when the count divides by 60: 61 and 90 stay in seconds, and 54000
  // becomes 900 minutes. Singular forms are used for 1.
  const std::pair<unsigned, const char*> cases[] = {
      {1, "1 second"},    {2, "2 seconds"},     {59, "59 seconds"},   {60, "1 minute"},   {61, "61 seconds"},
      {90, "90 seconds"}, {120, "2 minutes"},   {1800, "30 minutes"}, {3600, "60 minutes"}, {54000, "900 minutes"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(duration_text(seconds), text) << seconds;
  EXPECT_EQ(time_limit_text(120), "The collector did not answer within 2 minutes and was stopped.");
}

// A collector that does not answer: its run ends at the limit with the
// limit's text, and its whole group goes with it, whether it takes SIGTERM
// or must be killed. Every kind of run.
TEST(CollectorTimeLimits, AStuckCollectorIsStoppedWithItsGroup) {
  EnvOverride limit(kCollectorTimeoutVariable, "1");
  const std::string kLimitText = "The collector did not answer within 1 second and was stopped.";
  // The first pass uses a shell that ends on SIGTERM and the second one that ignores it, so the
  // stop must also work when the collector has to be killed.
  for (const char* on_term : {"", "trap '' TERM;"}) {
    SCOPED_TRACE(*on_term ? "ignores SIGTERM" : "ends on SIGTERM");
    // The helper file holds the background sleep's pid and the pid file holds the shell's, so the
    // test can check that the whole group is gone. The line on standard error must not replace the
    // limit text.
    Collector collector(std::string(on_term) +
                        R"SH(d=$(dirname "$0"); sleep 600 & echo $! > "$d/helper"; echo $$ > "$d/pid.tmp"; )SH"
                        R"SH(mv "$d/pid.tmp" "$d/pid"; echo 'half an answer' >&2; while :; do sleep 0.05; done)SH");
    const auto started = std::chrono::steady_clock::now();
    const StatusResult result = run_collector({"status", "--json"});
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // The elapsed time is printed for the log only; nothing asserts on it.
    std::printf("stuck collector (%s) stopped after %lld ms\n", *on_term ? "ignores SIGTERM" : "ends on SIGTERM",
                static_cast<long long>(took.count()));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure(), kLimitText);
    EXPECT_TRUE(gone(std::stoi(read_file(collector.dir / "pid").value())));
    EXPECT_TRUE(gone(std::stoi(read_file(collector.dir / "helper").value())));
  }
  // The other kinds of run also stop at the limit: probe_status, and a run whose 4 MiB input the
  // script never reads. After that, runs_in_flight is back to zero.
  Collector stuck("exec sleep 600");
  EXPECT_EQ(probe_status().failure(), kLimitText);
  EXPECT_EQ(run_collector({"pair-check"}, std::string(4 << 20, 'x')).failure(), kLimitText);
  EXPECT_EQ(runs_in_flight(), 0u);
}

// Leading and trailing white space is trimmed, Unicode white space included. A text that trims to
// nothing gives the fallback, empty with an empty fallback stays empty, and an invalid byte
// becomes the replacement character.
TEST(UnsuccessfulExitText, DecodesTrimsOrFallsBack) {
  EXPECT_EQ(unsuccessful_exit_text("\n  token rejected \xE2\x80\xA8\n", "fallback"), "token rejected");
  EXPECT_EQ(unsuccessful_exit_text("\xC2\xA0 \n", "fallback"), "fallback");
  EXPECT_EQ(unsuccessful_exit_text("", ""), "");
  EXPECT_EQ(unsuccessful_exit_text("\xFF", "fallback"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kestrove
