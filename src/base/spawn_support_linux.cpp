// Linux: pipe2 makes both ends close-on-exec at once, and every descriptor
// the app opens carries O_CLOEXEC, so a child inherits only what its file
// actions give it without further help.
#include "base/spawn_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kestrove {

int open_cloexec_pipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0 ? 0 : errno; }

short extra_spawn_flags() { return 0; }

int keep_standard_streams(posix_spawn_file_actions_t&) { return 0; }

}  // namespace kestrove
