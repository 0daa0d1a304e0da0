#include "base/detached_process.h"

#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "base/process.h"

namespace kestrove {

int start_detached(const std::string& program, const std::vector<std::string>& args) {
  pid_t pid = 0;
  if (int error = spawn_detached(program, args, pid)) return error;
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
