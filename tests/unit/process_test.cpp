#include "base/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "unit/test_support.h"

namespace kestrove {
namespace {

using testing::await_file;
using testing::file_identity;
using testing::gone;
using testing::own_descriptor_identity;
using testing::probe;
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

// Which signals a process ignores and blocks, from the probe's lines.
struct SignalState {
  unsigned long ignored = 0;
  unsigned long blocked = 0;
};

SignalState signal_state(const std::string& status_lines) {
  SignalState state;
  for (const auto& [name, target] : {std::pair{"SigIgn:", &state.ignored}, std::pair{"SigBlk:", &state.blocked}}) {
    const size_t at = status_lines.find(name);
    if (at != std::string::npos) *target = std::stoul(status_lines.substr(at + 7), nullptr, 16);
  }
  return state;
}

constexpr unsigned long signal_bit(int signal) { return 1UL << (signal - 1); }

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

  ProcessSpec null = sh(probe() + " - id 0; wc -c | tr -d ' '");
  null.stdin_mode = StdinMode::kNull;
  EXPECT_EQ(run_process(null).out, file_identity("/dev/null") + "\n0\n");

  // Inherited: the child's standard input is the very file this process has.
  ProcessSpec inherited = sh(probe() + " \"$1\" id 0", {dir / "stdin"});
  inherited.stdin_mode = StdinMode::kInherit;
  ASSERT_TRUE(run_process(inherited).succeeded());
  EXPECT_EQ(read_file(dir / "stdin"), own_descriptor_identity(0) + "\n");
}

TEST(RunProcess, InheritedOutputIsTheAppsOwn) {
  TempDir dir;
  ProcessSpec spec = sh(probe() + " \"$1\" id 1 2", {dir / "fds"});
  spec.output_mode = OutputMode::kInherit;
  ProcessOutcome outcome = run_process(spec);
  EXPECT_TRUE(outcome.succeeded());
  EXPECT_EQ(read_file(dir / "fds"), own_descriptor_identity(1) + "\n" + own_descriptor_identity(2) + "\n");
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
  ProcessSpec spec = sh(
      "head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o; "
      "head -c 1048576 /dev/zero | tr '\\0' e >&2");
  spec.error_limit = 2 * size;  // all of it kept
  ProcessOutcome outcome = run_process(spec);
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
  const pid_t pid = std::stoi(read_file(dir / "pid").value());
  // A zombie can still be signalled; once reaped, the process is gone.
  while (::kill(pid, 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(errno, ESRCH);
}

// Ignores SIGTERM for the life of the object, as the app does on macOS.
class IgnoringSigterm {
 public:
  IgnoringSigterm() : previous_(::signal(SIGTERM, SIG_IGN)) {}
  ~IgnoringSigterm() { ::signal(SIGTERM, previous_); }
  IgnoringSigterm(const IgnoringSigterm&) = delete;
  IgnoringSigterm& operator=(const IgnoringSigterm&) = delete;

 private:
  void (*previous_)(int);
};

TEST(RunProcess, ChildStartsWithDefaultSignalHandling) {
  ASSERT_EQ(::signal(SIGPIPE, SIG_IGN), SIG_IGN);  // ignored by the test environment, as by the app
  IgnoringSigterm sigterm;
  ProcessSpec spec;
  spec.program = KESTROVE_TEST_PROBE;
  spec.args = {"-", "signals"};
  ProcessOutcome outcome = run_process(spec);
  ASSERT_TRUE(outcome.succeeded());
  EXPECT_EQ(signal_state(outcome.out).ignored & (signal_bit(SIGPIPE) | signal_bit(SIGTERM)), 0UL) << outcome.out;
}

// While one run is in flight (its pipe ends open in this process), another
// child must inherit none of them: it has the same descriptors as a child
// started when nothing else runs.
TEST(RunProcess, ConcurrentRunsDoNotLeakPipeEnds) {
  TempDir dir;
  const std::string list_fds = probe() + " - fds";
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

// A child that writes more than a stream's limit is ended, and what it wrote
// is dropped; up to the limit everything is kept.
TEST(RunProcess, OutputOverItsLimitEndsTheChild) {
  struct Case {
    std::string name;
    std::string script;
    size_t output_limit;
    size_t error_limit;
    Overflow overflow;
  };
  const std::vector<Case> cases = {
      {"exactly the limit on both", "head -c 1000 /dev/zero; head -c 10 /dev/zero >&2", 1000, 10, Overflow::kNone},
      {"one byte over on standard output", "head -c 1001 /dev/zero", 1000, 10, Overflow::kOutput},
      {"one byte over on standard error", "head -c 11 /dev/zero >&2", 1000, 10, Overflow::kError},
      {"endless standard output", "yes", 1000, 10, Overflow::kOutput},
      {"endless standard error, with output", "echo '{}'; yes >&2", 1000, 10, Overflow::kError},
      {"past the standard output limit", "head -c " + std::to_string(kOutputLimit + 1) + " /dev/zero", kOutputLimit,
       kErrorLimit, Overflow::kOutput},
      {"past the standard error limit", "head -c " + std::to_string(kErrorLimit + 1) + " /dev/zero >&2",
       kOutputLimit, kErrorLimit, Overflow::kError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessSpec spec = sh(c.script);
    spec.output_limit = c.output_limit;
    spec.error_limit = c.error_limit;
    ProcessOutcome outcome = run_process(spec);
    EXPECT_EQ(outcome.overflow, c.overflow);
    EXPECT_EQ(outcome.wait_error, 0);
    if (c.overflow == Overflow::kNone) {
      EXPECT_TRUE(outcome.succeeded());
      EXPECT_EQ(outcome.out.size(), c.output_limit);
      EXPECT_EQ(outcome.err.size(), c.error_limit);
    } else {
      EXPECT_FALSE(outcome.succeeded());
      EXPECT_TRUE(outcome.out.empty() && outcome.err.empty());
    }
  }
  // The limits a run gets unless it says otherwise.
  const ProcessSpec defaults;
  EXPECT_EQ(defaults.output_limit, kOutputLimit);
  EXPECT_EQ(defaults.error_limit, kErrorLimit);
}

// A child stopped for its output is killed, not left running: its own
// children (here the endless writer of a pipeline) see the pipe close.
TEST(RunProcess, ChildEndedForItsOutputIsKilled) {
  ProcessSpec spec = sh("yes; echo survived >&2");
  spec.output_limit = 4096;
  ProcessOutcome outcome = run_process(spec);
  EXPECT_EQ(outcome.overflow, Overflow::kOutput);
  ASSERT_TRUE(WIFSIGNALED(outcome.wait_status));
  EXPECT_EQ(WTERMSIG(outcome.wait_status), SIGKILL);
}

// A process the child leaves running in the background inherits its pipes.
// The run ends with the child all the same, and keeps what the child and the
// background process had written by then.
TEST(RunProcess, BackgroundProcessDoesNotHoldTheRun) {
  TempDir dir;
  ProcessSpec spec = sh(
      "{ printf 'from the background '; printf 'background note ' >&2; touch \"$1/written\"; exec sleep 600; } & "
      "echo $! > \"$1/background\"; while [ ! -e \"$1/written\" ]; do sleep 0.01; done; "
      "printf 'from the child'; printf 'child note' >&2; exit 3",
      {dir.path()});
  ProcessOutcome outcome = run_process(spec);
  const pid_t background = std::stoi(read_file(dir / "background").value());
  // Still running: the run did not wait for it.
  EXPECT_EQ(::kill(background, 0), 0);
  ::kill(background, SIGKILL);

  ASSERT_EQ(outcome.wait_error, 0);
  ASSERT_TRUE(WIFEXITED(outcome.wait_status));
  EXPECT_EQ(WEXITSTATUS(outcome.wait_status), 3);
  EXPECT_EQ(outcome.out, "from the background from the child");
  EXPECT_EQ(outcome.err, "background note child note");
}

// A child that takes SIGTERM, one that ignores it (killed after the grace),
// one whose input is never read, and one with the app's own streams: each
// ends at its limit, with what it started in its group.
TEST(RunProcess, TimeLimitEndsTheChildAndItsGroup) {
  struct Case {
    const char* name;
    const char* script;
    StdinMode stdin_mode;
    OutputMode output_mode;
    int signal;
  };
  const Case cases[] = {
      {"ends on SIGTERM", "while :; do sleep 0.05; done", StdinMode::kNull, OutputMode::kCapture, SIGTERM},
      {"ignores SIGTERM", "trap '' TERM; while :; do sleep 0.05; done", StdinMode::kNull, OutputMode::kCapture,
       SIGKILL},
      {"never reads its input", "while :; do sleep 0.05; done", StdinMode::kPipe, OutputMode::kCapture, SIGTERM},
      {"the app's streams", "while :; do sleep 0.05; done", StdinMode::kNull, OutputMode::kInherit, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ProcessSpec spec = sh(std::string("sleep 600 & echo $! > \"$1/helper\"; echo $$ > \"$1/pid.tmp\"; "
                                      "mv \"$1/pid.tmp\" \"$1/pid\"; ") + c.script,
                          {dir.path()});
    spec.stdin_mode = c.stdin_mode;
    spec.input = std::string(4 << 20, 'x');
    spec.output_mode = c.output_mode;
    spec.own_group = true;
    spec.time_limit = std::chrono::milliseconds(300);
    spec.end_grace = std::chrono::milliseconds(300);
    const ProcessOutcome outcome = run_process(spec);
    EXPECT_TRUE(outcome.timed_out);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(outcome.write_error, 0);
    ASSERT_TRUE(WIFSIGNALED(outcome.wait_status));
    EXPECT_EQ(WTERMSIG(outcome.wait_status), c.signal);
    await_file(dir / "pid");
    EXPECT_TRUE(gone(std::stoi(read_file(dir / "pid").value())));
    EXPECT_TRUE(gone(std::stoi(read_file(dir / "helper").value())));
  }
  EXPECT_EQ(runs_in_flight(), 0u);
}

// The stop a thread runs under ends its run when set from another thread,
// and keeps the next one from starting.
TEST(RunProcess, AStopEndsTheRunsOfItsThread) {
  TempDir dir;
  auto window = std::make_shared<RunStop>();
  auto action = std::make_shared<RunStop>(window);  // stopped with its parent
  std::optional<ProcessOutcome> outcome;
  std::thread worker([&] {
    ScopedRunStop scope(action);
    ProcessSpec spec = sh("touch \"$1/started\"; while :; do sleep 0.05; done", {dir.path()});
    spec.own_group = true;
    outcome = run_process(spec);
    EXPECT_TRUE(current_run_stopped());
    ProcessOutcome later = run_process(sh("touch \"$1/later\"", {dir.path()}));
    EXPECT_TRUE(later.stopped);
  });
  await_file(dir / "started");
  window->stop();
  worker.join();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->stopped);
  EXPECT_FALSE(outcome->timed_out);
  EXPECT_FALSE(std::filesystem::exists(dir / "later"));
  EXPECT_FALSE(current_run_stopped()) << "another thread's stop";
}

// At the app's end every run in flight ends and no later one starts. In a
// child process of the test, as the app ends only once.
TEST(RunProcessDeathTest, EndEveryRunLeavesNothingRunning) {
  // Forked with no thread of its own: the child makes the runs it ends.
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir dir;
  EXPECT_EXIT(
      {
        std::vector<std::thread> workers;
        for (const char* on_term : {"", "trap '' TERM;"}) {
          workers.emplace_back([&dir, on_term] {
            ProcessSpec spec = sh(std::string(on_term) + "echo $$ >> \"$1/pids\"; while :; do sleep 0.05; done",
                                  {dir.path()});
            spec.own_group = true;
            spec.end_grace = std::chrono::milliseconds(300);
            run_process(spec);
          });
        }
        while (runs_in_flight() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        end_every_run(std::chrono::milliseconds(300));
        const bool none_left = runs_in_flight() == 0;
        const bool refused = run_process(sh("exit 0")).stopped;
        for (std::thread& worker : workers) worker.join();
        std::_Exit(none_left && refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  std::istringstream pids(read_file(dir / "pids").value());
  for (pid_t pid; pids >> pid;) EXPECT_TRUE(gone(pid)) << pid;
}

// A child started without being waited for (the desktop's link handler and
// the browser it starts) neither ignores SIGPIPE or SIGTERM nor inherits the
// calling thread's blocked signals.
TEST(SpawnDetached, ChildStartsWithDefaultSignalHandling) {
  ASSERT_EQ(::signal(SIGPIPE, SIG_IGN), SIG_IGN);  // ignored by the test environment, as by the app
  IgnoringSigterm sigterm;
  sigset_t block;
  sigset_t previous;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &previous), 0);

  TempDir dir;
  pid_t pid = 0;
  const int error = spawn_detached(KESTROVE_TEST_PROBE, {dir / "status", "signals"}, pid);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_EQ(error, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::string lines = read_file(dir / "status").value();
  const SignalState state = signal_state(lines);
  EXPECT_EQ(state.ignored & (signal_bit(SIGPIPE) | signal_bit(SIGTERM)), 0UL) << lines;
  EXPECT_EQ(state.blocked & signal_bit(SIGUSR1), 0UL) << lines;
  // The check itself sees what it looks for: a child made to ignore SIGPIPE.
  ProcessOutcome ignoring = run_process(sh("trap '' PIPE; exec " + probe() + " - signals"));
  EXPECT_NE(signal_state(ignoring.out).ignored & signal_bit(SIGPIPE), 0UL) << ignoring.out;
}

// The setup window's program: one of the app's descriptors as its 3 (even
// one opened close-on-exec), a variable of its own that replaces the app's,
// and a process group it leads.
TEST(SpawnHelper, HandsOnTheDescriptorTheEnvironmentAndAGroupOfItsOwn) {
  TempDir dir;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::fcntl(fds[1], F_SETFD, FD_CLOEXEC), 0);
  ASSERT_EQ(::setenv("KESTROVE_HELPER_TEST", "the app's", 1), 0);
  HelperSpawn extra;
  extra.handed_fd = fds[1];
  extra.handed_as = 3;
  extra.environment = {"KESTROVE_HELPER_TEST=the helper's"};
  pid_t pid = 0;
  const std::string script = "printf %s \"$KESTROVE_HELPER_TEST\" > \"$1\"; exec \"$2\" \"$3\" id 3";
  const int error =
      spawn_helper("/bin/sh", {"-c", script, "sh", dir / "env", KESTROVE_TEST_PROBE, dir / "ids"}, extra, pid);
  ::unsetenv("KESTROVE_HELPER_TEST");
  ASSERT_EQ(error, 0);
  EXPECT_EQ(::getpgid(pid), pid);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(dir / "env"), "the helper's");
  EXPECT_EQ(read_file(dir / "ids"), own_descriptor_identity(fds[1]) + "\n");
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(SpawnDetached, StartFailureReportsTheErrorNumber) {
  pid_t pid = 0;
  EXPECT_EQ(spawn_detached("kestrove-no-such-program-anywhere", {"x"}, pid), ENOENT);
}

}  // namespace
}  // namespace kestrove
