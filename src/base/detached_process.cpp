#include "base/detached_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "base/spawn_support.h"

extern char** environ;

namespace kestrove {
namespace {

int spawn(const std::string& program, const std::vector<std::string>& args, pid_t& pid) {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  if (int error = posix_spawnattr_init(&attr)) return error;
  if (int error = posix_spawn_file_actions_init(&actions)) {
    posix_spawnattr_destroy(&attr);
    return error;
  }
  // The app ignores SIGPIPE and a calling thread may block signals: the
  // child starts with neither.
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  int error = posix_spawnattr_setsigmask(&attr, &none);
  if (error == 0) error = posix_spawnattr_setsigdefault(&attr, &defaults);
  if (error == 0) {
    error = posix_spawnattr_setflags(
        &attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_spawn_flags()));
  }
  if (error == 0) error = keep_standard_streams(actions);
  if (error == 0) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    error = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return error;
}

}  // namespace

int start_detached(const std::string& program, const std::vector<std::string>& args) {
  pid_t pid = 0;
  if (int error = spawn(program, args, pid)) return error;
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the child stays unreaped rather than waited for.
  }
  return 0;
}

}  // namespace kestrove
