// What the process does first of all, before anything can write to a pipe or
// open a file.
#pragma once

namespace kestrove {

// Reopens any closed standard descriptor (0, 1, 2) on /dev/null, so files
// and pipes opened later never land on them, and ignores SIGPIPE, so writing
// to a child that has exited fails with EPIPE instead of ending the app.
void prepare_process();

// Ends the process at once with status 1 after printing "what: detail" to
// standard error; nothing else runs (no destructors, no exit handlers).
[[noreturn]] void end_abnormally(const char* what, const char* detail);

}  // namespace kestrove
