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

int write_all(int fd, const std::string& data) {
  size_t written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    written += static_cast<size_t>(n);
  }
  return 0;
}

// How often a run whose pipes stay open looks whether the child has ended:
// soon at first, then less often for a child that takes its time.
constexpr std::chrono::milliseconds kFirstExitCheck{5};
constexpr std::chrono::milliseconds kLongestExitCheck{200};

// The captured output of one child, read from both pipes at the same time so
// that a child writing much to both never stalls on a full pipe.
class Drain {
 public:
  Drain(pid_t pid, const ProcessSpec& spec, ProcessOutcome& outcome)
      : pid_(pid), outcome_(outcome), limits_{spec.output_limit, spec.error_limit} {}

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
      // still has them open is not waited for.
      if (ready == 0 && reaped) break;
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
        if (int failure = check_exit(reaped)) return failure;
        interval = std::min(interval * 2, kLongestExitCheck);
        next_check = std::chrono::steady_clock::now() + interval;
      }
    }
    return 0;
  }

 private:
  int check_exit(bool& reaped) {
    for (;;) {
      const pid_t done = ::waitpid(pid_, &outcome_.wait_status, WNOHANG);
      if (done == pid_) reaped = true;
      if (done >= 0) return 0;
      if (errno != EINTR) return errno;
    }
  }

  pid_t pid_;
  ProcessOutcome& outcome_;
  size_t limits_[2];
  char buffer_[65536];
};

int wait_for(pid_t pid, int& status) {
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// A child the caller gives up on is still reaped, on a thread of its own, so
// that it does not stay a zombie for the rest of the app's life.
// If no thread can be had, the child is left unreaped rather than waited for
// here, which could block the caller for as long as the child lives.
void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      wait_for(pid, status);
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace

bool ProcessOutcome::succeeded() const {
  return start_error == 0 && write_error == 0 && wait_error == 0 && overflow == Overflow::kNone &&
         WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

ProcessOutcome run_process(const ProcessSpec& spec) {
  ProcessOutcome outcome;
  SpawnSetup setup;
  RunPipes pipes;
  pid_t pid = 0;
  if (int error = prepare(spec, setup, pipes)) {
    outcome.start_error = error;
    return outcome;
  }
  if (int error = setup.spawn(spec.program, spec.args, pid)) {
    outcome.start_error = error;
    return outcome;
  }
  pipes.input.read.close();
  pipes.output.write.close();
  pipes.error.write.close();

  if (spec.stdin_mode == StdinMode::kPipe) {
    outcome.write_error = write_all(pipes.input.write.get(), spec.input);
    pipes.input.write.close();
    if (outcome.write_error != 0) {
      reap_in_background(pid);  // the pipes close as they go out of scope
      return outcome;
    }
  }

  bool reaped = false;
  if (spec.output_mode == OutputMode::kCapture) {
    Drain drain(pid, spec, outcome);
    outcome.wait_error = drain.run(pipes.output.read, pipes.error.read, reaped);
    if (outcome.overflow != Overflow::kNone) {
      // Killed before its pipes close, so that it ends here whatever it would
      // do on a closed pipe. Not yet reaped, so the id still names this child.
      if (!reaped) ::kill(pid, SIGKILL);
      outcome.out.clear();
      outcome.err.clear();
    }
    pipes.output.read.close();
    pipes.error.read.close();
    if (outcome.wait_error != 0) {
      if (!reaped) reap_in_background(pid);
      return outcome;
    }
  }
  if (!reaped) outcome.wait_error = wait_for(pid, outcome.wait_status);
  return outcome;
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
