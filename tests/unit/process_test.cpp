#include "base/process.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "unit/test_support.h"

namespace kestrove {
namespace {

using testing::await_file;
using testing::own_descriptor_target;
using testing::read_file;
using testing::TempDir;
using testing::write_script;

ProcessSpec sh(const std::string& script, std::vector<std::string> extra = {}) {
  ProcessSpec spec;
  spec.program = "sh";
  spec.args = {"-c", script, "sh"};
  spec.args.insert(spec.args.end(), extra.begin(), extra.end());
  return spec;
}

TEST(RunProcess, CapturesBothStreamsAndTheExitCode) {
  ProcessOutcome outcome = run_process(sh("printf out; printf err >&2; exit 7"));
  ASSERT_TRUE(outcome.started());
  EXPECT_EQ(outcome.out, "out");
  EXPECT_EQ(outcome.err, "err");
  ASSERT_TRUE(WIFEXITED(outcome.wait_status));
  EXPECT_EQ(WEXITSTATUS(outcome.wait_status), 7);
  EXPECT_FALSE(outcome.succeeded());
  EXPECT_TRUE(run_process(sh("exit 0")).succeeded());
}

TEST(RunProcess, PassesArgumentsUnchangedWithoutAShell) {
  const std::vector<std::string> args = {"a b", "$HOME", "", "'quoted'", "semi;colon", "new\nline"};
  ProcessOutcome outcome = run_process(sh("printf '[%s]' \"$@\"", args));
  EXPECT_EQ(outcome.out, "[a b][$HOME][]['quoted'][semi;colon][new\nline]");
}

TEST(RunProcess, StandardInputModes) {
  TempDir dir;
  const std::string input("line one\n\0binary\xFF", 18);

  ProcessSpec piped = sh("cat");
  piped.stdin_mode = StdinMode::kPipe;
  piped.input = input;
  EXPECT_EQ(run_process(piped).out, input);

  ProcessSpec null = sh("readlink /proc/$$/fd/0; wc -c");
  null.stdin_mode = StdinMode::kNull;
  EXPECT_EQ(run_process(null).out, "/dev/null\n0\n");

  // Inherited: the child's standard input is the very file this process has.
  ProcessSpec inherited = sh("readlink /proc/$$/fd/0 > \"$1\"", {dir / "stdin"});
  inherited.stdin_mode = StdinMode::kInherit;
  ASSERT_TRUE(run_process(inherited).succeeded());
  EXPECT_EQ(read_file(dir / "stdin"), own_descriptor_target(0) + "\n");
}

TEST(RunProcess, InheritedOutputIsTheAppsOwn) {
  TempDir dir;
  ProcessSpec spec = sh("fds=$(readlink /proc/$$/fd/1 /proc/$$/fd/2); echo \"$fds\" > \"$1\"", {dir / "fds"});
  spec.output_mode = OutputMode::kInherit;
  ProcessOutcome outcome = run_process(spec);
  EXPECT_TRUE(outcome.succeeded());
  EXPECT_EQ(read_file(dir / "fds"), own_descriptor_target(1) + "\n" + own_descriptor_target(2) + "\n");
}

TEST(RunProcess, StartFailuresReportTheErrorNumber) {
  TempDir dir;
  testing::write_file(dir / "not-executable", "#!/bin/sh\nexit 0\n", 0644);
  testing::write_file(dir / "no-interpreter-line", "exit 0\n", 0755);
  struct Case {
    std::string program;
    int error;
  };
  const std::vector<Case> cases = {
      {dir / "missing", ENOENT},
      {"", ENOENT},
      {"kestrove-no-such-program-anywhere", ENOENT},
      {dir / "not-executable", EACCES},
      {dir.path(), EACCES},
      {dir / "no-interpreter-line", ENOEXEC},
  };
  for (const Case& c : cases) {
    ProcessSpec spec;
    spec.program = c.program;
    ProcessOutcome outcome = run_process(spec);
    EXPECT_EQ(outcome.start_error, c.error) << "program: " << c.program;
    EXPECT_FALSE(outcome.succeeded());
  }
}

TEST(RunProcess, EndBySignalIsNotSuccess) {
  ProcessOutcome outcome = run_process(sh("printf bye >&2; kill -KILL $$"));
  ASSERT_TRUE(WIFSIGNALED(outcome.wait_status));
  EXPECT_EQ(WTERMSIG(outcome.wait_status), SIGKILL);
  EXPECT_EQ(outcome.err, "bye");
  EXPECT_FALSE(outcome.succeeded());
}

// A child that fills standard error before it writes standard output stalls
// for ever unless both pipes are read at the same time.
TEST(RunProcess, DrainsLargeOutputOnBothStreamsTogether) {
  const size_t size = 1 << 20;
  ProcessOutcome outcome = run_process(sh(
      "head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o; "
      "head -c 1048576 /dev/zero | tr '\\0' e >&2"));
  ASSERT_TRUE(outcome.succeeded());
  EXPECT_EQ(outcome.out, std::string(size, 'o'));
  EXPECT_EQ(outcome.err, std::string(2 * size, 'e'));
}

// The child closes its input without reading; the write fails with EPIPE.
// The child is not waited for by the call, but it is reaped, not left a zombie.
TEST(RunProcess, FailedInputWriteIsReportedAndTheChildReaped) {
  TempDir dir;
  ProcessSpec spec = sh("exec 0<&-; echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"", {dir / "pid"});
  spec.stdin_mode = StdinMode::kPipe;
  spec.input = std::string(4 << 20, 'x');
  ProcessOutcome outcome = run_process(spec);
  EXPECT_EQ(outcome.write_error, EPIPE);
  EXPECT_FALSE(outcome.succeeded());

  await_file(dir / "pid");
  const std::string pid = std::to_string(std::stoi(read_file(dir / "pid").value()));
  // /proc/<pid> stays while the child is a zombie and goes once it is reaped.
  while (std::filesystem::exists("/proc/" + pid)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(RunProcess, ChildStartsWithDefaultSignalHandling) {
  ASSERT_EQ(::signal(SIGPIPE, SIG_IGN), SIG_IGN);  // ignored by the test environment, as by the app
  // Bit 13 of SigIgn is SIGPIPE.
  ProcessOutcome outcome = run_process(sh("grep '^SigIgn' /proc/$$/status"));
  ASSERT_TRUE(outcome.succeeded());
  const unsigned long ignored = std::stoul(outcome.out.substr(outcome.out.find(':') + 1), nullptr, 16);
  EXPECT_EQ(ignored & (1UL << (SIGPIPE - 1)), 0UL) << outcome.out;
}

// While one run is in flight (its pipe ends open in this process), another
// child must inherit none of them: it has the same descriptors as a child
// started when nothing else runs.
TEST(RunProcess, ConcurrentRunsDoNotLeakPipeEnds) {
  TempDir dir;
  const std::string list_fds = "ls /proc/$$/fd";
  const std::string baseline = run_process(sh(list_fds)).out;
  ASSERT_FALSE(baseline.empty());

  ProcessSpec hanging = sh("echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; exec sleep 600", {dir / "pid"});
  hanging.stdin_mode = StdinMode::kPipe;
  hanging.input = "input";
  ProcessOutcome hung;
  std::thread runner([&] { hung = run_process(hanging); });
  await_file(dir / "pid");

  ProcessSpec piped = sh(list_fds);
  piped.stdin_mode = StdinMode::kPipe;
  EXPECT_EQ(run_process(piped).out, baseline);

  ::kill(std::stoi(read_file(dir / "pid").value()), SIGKILL);
  runner.join();
  EXPECT_TRUE(WIFSIGNALED(hung.wait_status));
}

}  // namespace
}  // namespace kestrove
