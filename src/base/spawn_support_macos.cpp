// macOS: there is no pipe2, so a pipe is made first and marked close-on-exec
// after; a spawn on another thread in between would inherit it. Every spawn
// therefore closes all descriptors in the child except those its file
// actions name (POSIX_SPAWN_CLOEXEC_DEFAULT), and names the standard streams.
#include "base/spawn_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kestrove {

int open_cloexec_pipe(int fds[2]) {
  if (::pipe(fds) != 0) return errno;
  for (int i = 0; i < 2; ++i) {
    if (::fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) {
      const int error = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      return error;
    }
  }
  return 0;
}

short extra_spawn_flags() { return POSIX_SPAWN_CLOEXEC_DEFAULT; }

int keep_standard_streams(posix_spawn_file_actions_t& actions) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (int error = posix_spawn_file_actions_addinherit_np(&actions, fd)) return error;
  }
  return 0;
}

}  // namespace kestrove
