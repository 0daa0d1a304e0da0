// What differs between systems when a child is started with posix_spawn:
// how a close-on-exec pipe is made, and what keeps a child from inheriting
// descriptors that other threads of the app are opening at the same moment.
#pragma once

#include <spawn.h>

namespace kestrove {

// Opens a pipe with both ends close-on-exec. Answers 0 or an errno.
int open_cloexec_pipe(int fds[2]);

// Flags to add to every spawn's attributes (see below).
short extra_spawn_flags();

// Adds to `actions`, before any other action, whatever the extra flags need
// so that the child still gets the app's standard input, output and error.
// Answers 0 or an errno.
int keep_standard_streams(posix_spawn_file_actions_t& actions);

}  // namespace kestrove
