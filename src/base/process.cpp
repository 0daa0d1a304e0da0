#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/spawn_support.h"

extern char** environ;

namespace kestrove {
namespace {

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// Both ends close-on-exec, so that no other run's child inherits them.
int open_pipe(Pipe& pipe) {
  int fds[2];
  if (int error = open_cloexec_pipe(fds)) return error;
  pipe.read = Fd(fds[0]);
  pipe.write = Fd(fds[1]);
  return 0;
}

// The spawn attributes and file actions, released together.
class SpawnSetup {
 public:
  SpawnSetup() {
    attr_ok_ = posix_spawnattr_init(&attr_) == 0;
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    // Before any other action: where the system needs it, the child keeps
    // the standard streams that no action below replaces.
    if (actions_ok_) keep_error_ = keep_standard_streams(actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (attr_ok_) posix_spawnattr_destroy(&attr_);
    if (actions_ok_) posix_spawn_file_actions_destroy(&actions_);
  }

  // The child starts with default signal handling and nothing blocked, even
  // though the app ignores SIGPIPE (and, on macOS, SIGTERM, which it takes
  // from a dispatch source) and a calling thread may block signals.
  int reset_signals() {
    if (!attr_ok_ || !actions_ok_) return ENOMEM;
    if (keep_error_ != 0) return keep_error_;
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    if (int error = posix_spawnattr_setsigmask(&attr_, &none)) return error;
    if (int error = posix_spawnattr_setsigdefault(&attr_, &defaults)) return error;
    return posix_spawnattr_setflags(
        &attr_, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_spawn_flags()));
  }
  int dup_to(int fd, int target) { return posix_spawn_file_actions_adddup2(&actions_, fd, target); }
  int open_null_as(int target) {
    return posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", O_RDONLY, 0);
  }

  int own_group() {
    short flags = 0;
    if (int error = posix_spawnattr_getflags(&attr_, &flags)) return error;
    if (int error = posix_spawnattr_setpgroup(&attr_, 0)) return error;
    return posix_spawnattr_setflags(&attr_, static_cast<short>(flags | POSIX_SPAWN_SETPGROUP));
  }

  int spawn(const std::string& program, const std::vector<std::string>& args, pid_t& pid,
            char* const* envp = environ) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return posix_spawnp(&pid, program.c_str(), &actions_, &attr_, argv.data(), envp);
  }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
  bool attr_ok_ = false;
  bool actions_ok_ = false;
  int keep_error_ = 0;
};

// The pipes of one run. The parent keeps `input.write`, `output.read` and
// `error.read`; the child's ends are closed in the parent once it started.
struct RunPipes {
  Pipe input;
  Pipe output;
  Pipe error;
};

int prepare(const ProcessSpec& spec, SpawnSetup& setup, RunPipes& pipes) {
  if (int error = setup.reset_signals()) return error;
  switch (spec.stdin_mode) {
    case StdinMode::kInherit:
      break;
    case StdinMode::kNull:
      if (int error = setup.open_null_as(STDIN_FILENO)) return error;
      break;
    case StdinMode::kPipe:
      if (int error = open_pipe(pipes.input)) return error;
      if (int error = setup.dup_to(pipes.input.read.get(), STDIN_FILENO)) return error;
      break;
  }
  if (spec.output_mode == OutputMode::kCapture) {
    if (int error = open_pipe(pipes.output)) return error;
    if (int error = open_pipe(pipes.error)) return error;
    if (int error = setup.dup_to(pipes.output.write.get(), STDOUT_FILENO)) return error;
    if (int error = setup.dup_to(pipes.error.write.get(), STDERR_FILENO)) return error;
  }
  return 0;
}

using Clock = std::chrono::steady_clock;

thread_local std::shared_ptr<const RunStop> t_run_stop;

// Every child run_process is running, by the id it signals (its group's
// when it leads one): what end_every_run ends.
struct Runs {
  std::mutex mutex;
  std::condition_variable ended;
  std::set<pid_t> targets;  // -pgid for a group, else the pid
  std::atomic<bool> ending{false};
};

Runs& runs() {
  static Runs* all = new Runs;  // never destroyed: threads may outlive main
  return *all;
}

// A child in the registry from its start until it has been reaped. Signals
// reach it only while it is registered, so an id never names another process.
class Registered {
 public:
  // With the registry's lock held.
  Registered(pid_t target, const std::lock_guard<std::mutex>&) : target_(target) { runs().targets.insert(target_); }
  ~Registered() {
    {
      std::lock_guard<std::mutex> lock(runs().mutex);
      runs().targets.erase(target_);
    }
    runs().ended.notify_all();
  }
  Registered(const Registered&) = delete;
  Registered& operator=(const Registered&) = delete;

 private:
  pid_t target_;
};

// Watches one child against its time limit and its stop, and ends it when
// either says so: SIGTERM first, SIGKILL after the grace.
class RunWatch {
 public:
  RunWatch(pid_t pid, const ProcessSpec& spec, ProcessOutcome& outcome)
      : target_(spec.own_group ? -pid : pid),
        grace_(spec.end_grace),
        outcome_(outcome),
        stop_(t_run_stop),
        started_(Clock::now()),
        limit_(spec.time_limit) {}

  // Looks at the clock and the stop; signals the child when due.
  void check() {
    const auto now = Clock::now();
    if (!ending_) {
      const bool expired = limit_.count() > 0 && now - started_ >= limit_;
      const bool stopped = runs().ending.load(std::memory_order_acquire) || (stop_ && stop_->stopped());
      if (!expired && !stopped) return;
      (expired && !stopped ? outcome_.timed_out : outcome_.stopped) = true;
      ending_ = true;
      kill_at_ = now + grace_;
      ::kill(target_, SIGTERM);
    }
    if (!killed_ && now >= kill_at_) kill_now();
  }
  // Ends the child's group at once (the child itself is not yet reaped).
  void kill_now() {
    killed_ = true;
    ::kill(target_, SIGKILL);
  }
  // Before the child is reaped: whatever it left in its group while it was
  // being ended goes with it.
  void child_ended() {
    if (ending_ && !killed_ && target_ < 0) kill_now();
  }
  bool ending() const { return ending_; }

 private:
  pid_t target_;
  std::chrono::milliseconds grace_;
  ProcessOutcome& outcome_;
  std::shared_ptr<const RunStop> stop_;
  Clock::time_point started_;
  std::chrono::milliseconds limit_;
  bool ending_ = false;
  bool killed_ = false;
  Clock::time_point kill_at_{};
};

// How often a run whose pipes stay open looks whether the child has ended:
// soon at first, then less often for a child that takes its time.
constexpr std::chrono::milliseconds kFirstExitCheck{5};
constexpr std::chrono::milliseconds kLongestExitCheck{100};

int wait_for(pid_t pid, int& status) {
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Whether the child has ended, without reaping it (its id stays reserved,
// so its group can still be signalled). Answers errno in `error`.
bool child_has_ended(pid_t pid, int& error) {
  siginfo_t info{};
  for (;;) {
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      return info.si_pid == pid;
    }
    if (errno != EINTR) {
      error = errno;
      return false;
    }
  }
}

// Waits, looking now and then, until the child has ended (or was ended by
// its watch), and reaps it.
int wait_watched(pid_t pid, RunWatch& watch, int& status) {
  auto interval = kFirstExitCheck;
  for (;;) {
    int error = 0;
    if (child_has_ended(pid, error)) {
      watch.child_ended();
      return wait_for(pid, status);
    }
    if (error != 0) return error;
    watch.check();
    std::this_thread::sleep_for(interval);
    interval = std::min(interval * 2, kLongestExitCheck);
  }
}

// Writes `data` whole to the non-blocking `fd`, looking at the watch while
// the child does not read. Answers errno of a failure; stops early (and
// answers 0) when the watch is ending the child.
int write_watched(int fd, const std::string& data, RunWatch& watch) {
  size_t written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
      pollfd out{fd, POLLOUT, 0};
      ::poll(&out, 1, static_cast<int>(kLongestExitCheck.count()));
      watch.check();
      if (watch.ending()) return 0;
      continue;
    }
    written += static_cast<size_t>(n);
  }
  return 0;
}

// The captured output of one child, read from both pipes at the same time so
// that a child writing much to both never stalls on a full pipe.
class Drain {
 public:
  Drain(pid_t pid, const ProcessSpec& spec, ProcessOutcome& outcome, RunWatch& watch)
      : pid_(pid), outcome_(outcome), watch_(watch), limits_{spec.output_limit, spec.error_limit} {}

  // Reads until both pipes are at their end, or until the child has ended and
  // what is left in the pipes has been read, or until a stream goes over its
  // limit. Answers errno of a failure. Sets `reaped` (with the wait status in
  // the outcome) when it saw the child end.
  int run(Fd& output, Fd& error, bool& reaped) {
    pollfd fds[2] = {{output.get(), POLLIN, 0}, {error.get(), POLLIN, 0}};
    int open_count = 2;
    auto interval = kFirstExitCheck;
    auto next_check = std::chrono::steady_clock::now() + interval;
    while (open_count > 0) {
      int timeout = 0;
      if (!reaped) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_check - std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
      }
      const int ready = ::poll(fds, 2, timeout);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      // The child has ended and the pipes hold nothing more for now: whoever
      // still has them open is not waited for. Nor is one that goes on
      // writing after the child was ended.
      if (reaped && (ready == 0 || watch_.ending())) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        const ssize_t n = ::read(fds[i].fd, buffer_, sizeof buffer_);
        if (n < 0) {
          if (errno == EINTR || errno == EAGAIN) continue;
          return errno;
        }
        if (n == 0) {
          fds[i].fd = -1;  // poll skips negative descriptors
          --open_count;
          continue;
        }
        std::string& sink = i == 0 ? outcome_.out : outcome_.err;
        if (static_cast<size_t>(n) > limits_[i] - sink.size()) {
          outcome_.overflow = i == 0 ? Overflow::kOutput : Overflow::kError;
          return 0;
        }
        sink.append(buffer_, static_cast<size_t>(n));
      }
      if (!reaped && std::chrono::steady_clock::now() >= next_check) {
        watch_.check();
        if (int failure = check_exit(reaped)) return failure;
        interval = std::min(interval * 2, kLongestExitCheck);
        next_check = std::chrono::steady_clock::now() + interval;
      }
    }
    return 0;
  }

 private:
  int check_exit(bool& reaped) {
    int error = 0;
    if (child_has_ended(pid_, error)) {
      watch_.child_ended();
      error = wait_for(pid_, outcome_.wait_status);
      reaped = error == 0;
    }
    return error;
  }

  pid_t pid_;
  ProcessOutcome& outcome_;
  RunWatch& watch_;
  size_t limits_[2];
  char buffer_[65536];
};

}  // namespace

bool ProcessOutcome::succeeded() const {
  return start_error == 0 && write_error == 0 && wait_error == 0 && overflow == Overflow::kNone && !timed_out &&
         !stopped && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

ProcessOutcome run_process(const ProcessSpec& spec) {
  ProcessOutcome outcome;
  SpawnSetup setup;
  RunPipes pipes;
  pid_t pid = 0;
  if (current_run_stopped()) {
    outcome.stopped = true;
    return outcome;
  }
  if (int error = prepare(spec, setup, pipes)) {
    outcome.start_error = error;
    return outcome;
  }
  if (spec.own_group) {
    if (int error = setup.own_group()) {
      outcome.start_error = error;
      return outcome;
    }
  }
  std::optional<Registered> registered;
  {
    // Started and registered in one step, so that end_every_run never
    // misses a child that starts as the app ends.
    std::lock_guard<std::mutex> lock(runs().mutex);
    if (runs().ending.load(std::memory_order_acquire)) {
      outcome.stopped = true;
      return outcome;
    }
    if (int error = setup.spawn(spec.program, spec.args, pid)) {
      outcome.start_error = error;
      return outcome;
    }
    registered.emplace(spec.own_group ? -pid : pid, lock);
  }
  pipes.input.read.close();
  pipes.output.write.close();
  pipes.error.write.close();
  RunWatch watch(pid, spec, outcome);

  if (spec.stdin_mode == StdinMode::kPipe) {
    const int fd = pipes.input.write.get();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    outcome.write_error = write_watched(fd, spec.input, watch);
    pipes.input.write.close();
    // A child that did not take its input is still waited for (within its
    // limit), so that it never outlives the run unseen; its output is not read.
  }

  bool reaped = false;
  if (spec.output_mode == OutputMode::kCapture) {
    Drain drain(pid, spec, outcome, watch);
    outcome.wait_error = drain.run(pipes.output.read, pipes.error.read, reaped);
    if (outcome.overflow != Overflow::kNone) {
      // Killed before its pipes close, so that it ends here whatever it would
      // do on a closed pipe. Not yet reaped, so the id still names this child.
      if (!reaped) watch.kill_now();
      outcome.out.clear();
      outcome.err.clear();
    }
    pipes.output.read.close();
    pipes.error.read.close();
    if (outcome.wait_error != 0 && !reaped) {
      // The pipes failed: the child is ended rather than left to run unseen.
      watch.kill_now();
      int ignored = 0;
      wait_for(pid, ignored);
      return outcome;
    }
  }
  if (!reaped) outcome.wait_error = wait_watched(pid, watch, outcome.wait_status);
  return outcome;
}

ScopedRunStop::ScopedRunStop(std::shared_ptr<const RunStop> stop) : outer_(std::exchange(t_run_stop, std::move(stop))) {}

ScopedRunStop::~ScopedRunStop() { t_run_stop = std::move(outer_); }

std::shared_ptr<const RunStop> current_run_stop() { return t_run_stop; }

bool current_run_stopped() {
  return runs().ending.load(std::memory_order_acquire) || (t_run_stop && t_run_stop->stopped());
}

void end_every_run(std::chrono::milliseconds grace) {
  Runs& all = runs();
  std::unique_lock<std::mutex> lock(all.mutex);
  all.ending.store(true, std::memory_order_release);
  // Told at once, rather than at each run's next look.
  for (pid_t target : all.targets) ::kill(target, SIGTERM);
  const auto margin = std::chrono::milliseconds(500);
  if (all.ended.wait_for(lock, grace + margin, [&] { return all.targets.empty(); })) return;
  for (pid_t target : all.targets) ::kill(target, SIGKILL);
  all.ended.wait_for(lock, margin, [&] { return all.targets.empty(); });
}

size_t runs_in_flight() {
  std::lock_guard<std::mutex> lock(runs().mutex);
  return runs().targets.size();
}

int spawn_detached(const std::string& program, const std::vector<std::string>& args, pid_t& pid) {
  SpawnSetup setup;
  if (int error = setup.reset_signals()) return error;
  return setup.spawn(program, args, pid);
}

int spawn_helper(const std::string& program, const std::vector<std::string>& args, const HelperSpawn& extra,
                 pid_t& pid) {
  SpawnSetup setup;
  if (int error = setup.reset_signals()) return error;
  if (extra.own_group) {
    if (int error = setup.own_group()) return error;
  }
  // A descriptor already at its target would keep its close-on-exec flag
  // through dup2: hand on a copy instead.
  Fd copy;
  int handed = extra.handed_fd;
  if (handed >= 0 && handed == extra.handed_as) {
    copy = Fd(fcntl(handed, F_DUPFD_CLOEXEC, extra.handed_as + 1));
    if (!copy.valid()) return errno;
    handed = copy.get();
  }
  if (handed >= 0) {
    if (int error = setup.dup_to(handed, extra.handed_as)) return error;
  }
  std::vector<std::string> entries = extra.environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(extra.environment.begin(), extra.environment.end(), [&](const std::string& e) {
      return std::string_view(e).substr(0, e.find('=')) == name;
    });
    if (!replaced) entries.emplace_back(text);
  }
  std::vector<char*> envp;
  envp.reserve(entries.size() + 1);
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  return setup.spawn(program, args, pid, envp.data());
}

}  // namespace kestrove
