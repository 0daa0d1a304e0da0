// What the window program and the web engine's processes write to standard
// error, passed on unchanged and its latest part kept: when the engine's
// process aborts at start, its own line says why (see
// desktop/safe_rendering.h).
//
// The program's descriptor 2 becomes a pipe, which the engine's processes
// inherit; a thread of its own reads it, so no writer ever waits on the
// main loop. Any thread.
#pragma once

#include <string>

namespace kestrove {

// Starts passing standard error through; does nothing when it cannot (the
// output then goes where it went, and nothing is kept). Call once, early.
void keep_engine_output();

// The latest output (at most 16 KiB), with whatever the pipe still held.
std::string recent_engine_output();

}  // namespace kestrove
