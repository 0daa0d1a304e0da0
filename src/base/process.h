// Running a child process to its end, with pipes, and starting one that is
// not waited for. POSIX (Linux and macOS).
//
// Thread rule: callable from any thread, any number at once. Every pipe is
// created close-on-exec, so a child never inherits another run's pipe ends
// (which would keep that run from seeing end of file).
// run_process blocks the calling thread until the child has exited: never
// call it on the main thread. It never waits for ever: a run may be given a
// time limit, answers the stop its thread runs under (RunStop below), and
// every run in flight ends when the app ends (end_every_run).
//
// Every child starts with default signal handling and no signal blocked,
// whatever the app ignores (SIGPIPE) or the calling thread blocks.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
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

// A status object is kilobytes to a few megabytes.
inline constexpr size_t kOutputLimit = size_t{16} << 20;
// Standard error ends up in one menu line or one error line of the page.
inline constexpr size_t kErrorLimit = size_t{64} << 10;

struct ProcessSpec {
  // A path (absolute or relative to the working folder) or a bare name looked
  // up through PATH. Started as given: no shell, no checks.
  std::string program;
  // Arguments after the program name (argv[1..]).
  std::vector<std::string> args;
  StdinMode stdin_mode = StdinMode::kInherit;
  std::string input;  // written whole when stdin_mode is kPipe
  OutputMode output_mode = OutputMode::kCapture;
  // Most bytes taken from captured standard output and standard error. A
  // child that writes more is ended (SIGKILL) and the outcome names the
  // stream; what it wrote is dropped.
  size_t output_limit = kOutputLimit;
  size_t error_limit = kErrorLimit;
  // How long the child may take (zero: no limit). Past it the child is ended
  // (SIGTERM, then SIGKILL after `end_grace`) and the outcome says timed_out.
  std::chrono::milliseconds time_limit{0};
  // The child leads a process group of its own; ending it ends the group,
  // with whatever the child started in it.
  bool own_group = false;
  std::chrono::milliseconds end_grace{2000};
};

enum class Overflow {
  kNone,
  kOutput,  // standard output exceeded ProcessSpec::output_limit
  kError,   // standard error exceeded ProcessSpec::error_limit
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
  // Which captured stream went over its limit (the child was then ended).
  Overflow overflow = Overflow::kNone;
  // The child was ended because its time limit passed.
  bool timed_out = false;
  // The child was ended because its run was stopped, or was not started
  // because the run had been stopped before.
  bool stopped = false;
  std::string out;
  std::string err;

  bool started() const { return start_error == 0; }
  // True when the child was waited for, exited with code 0, kept within the
  // output limits and was neither timed out nor stopped.
  bool succeeded() const;
};

// A way to end runs from another thread: a page action's runs end when its
// window closes. A stop with a parent counts as stopped when the parent is.
class RunStop {
 public:
  explicit RunStop(std::shared_ptr<const RunStop> parent = nullptr) : parent_(std::move(parent)) {}
  // Any thread; never blocks. Runs under this stop end within a fraction of
  // a second (as at their time limit), and later ones do not start.
  void stop() { stopped_.store(true, std::memory_order_release); }
  bool stopped() const {
    return stopped_.load(std::memory_order_acquire) || (parent_ && parent_->stopped());
  }

 private:
  std::atomic<bool> stopped_{false};
  std::shared_ptr<const RunStop> parent_;
};

// While it exists, run_process on this thread answers `stop`. Nested scopes
// restore the outer one.
class ScopedRunStop {
 public:
  explicit ScopedRunStop(std::shared_ptr<const RunStop> stop);
  ~ScopedRunStop();
  ScopedRunStop(const ScopedRunStop&) = delete;
  ScopedRunStop& operator=(const ScopedRunStop&) = delete;

 private:
  std::shared_ptr<const RunStop> outer_;
};

// The stop this thread's runs answer to (null when none).
std::shared_ptr<const RunStop> current_run_stop();
// Whether this thread's runs have been stopped, or the app is ending.
bool current_run_stopped();

// Ends every run in flight of every thread, as at a time limit (SIGTERM to
// each child's group, SIGKILL after the grace), and keeps any later run from
// starting. Waits until they have ended, at most the grace and a little
// more; then kills what is left. For the app's end. Any thread.
void end_every_run(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

// How many children run_process is running now, on every thread.
size_t runs_in_flight();

// Starts the child and waits for it. With captured output, the run ends when
// both pipes are at their end and the child has exited, or, when the child
// has exited but something it started still holds the pipes open, as soon
// as what is already in them has been read: a background process left behind
// by the child never keeps the call waiting.
ProcessOutcome run_process(const ProcessSpec& spec);

// Starts `program` (looked up through PATH when it has no slash) with `args`
// and the app's own standard streams, and does not wait for it. On success
// `pid` names the child, which the caller must reap; answers 0 or the errno
// of the failed start.
int spawn_detached(const std::string& program, const std::vector<std::string>& args, pid_t& pid);

// What a helper program is started with besides spawn_detached's.
struct HelperSpawn {
  // The app's descriptor `handed_fd` becomes the child's `handed_as` (-1: none).
  int handed_fd = -1;
  int handed_as = 3;
  // "NAME=value" entries added to the app's environment (replacing the
  // same names) for this child only.
  std::vector<std::string> environment;
  // The child leads a process group of its own (its pid), so that it and
  // whatever it starts can be ended together.
  bool own_group = true;
};

// spawn_detached with `extra`.
int spawn_helper(const std::string& program, const std::vector<std::string>& args, const HelperSpawn& extra,
                 pid_t& pid);

}  // namespace kestrove
