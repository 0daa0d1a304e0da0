// What the process does first of all, before anything can write to a pipe or
// open a file.
#pragma once

namespace kestrove {

// Reopens any closed standard descriptor (0, 1, 2) on /dev/null, so files
// and pipes opened later never land on them, and ignores SIGPIPE, so writing
// to a child that has exited fails with EPIPE instead of ending the app.
void prepare_process();

}  // namespace kestrove
