// Starting a helper program that the app does not wait for (a browser
// opener, a notification poster). POSIX (Linux and macOS).
#pragma once

#include <string>
#include <vector>

namespace kestrove {

// Any thread. Starts `program` (a path, or a bare name looked up through
// PATH) with `args` after its name, the app's standard streams, environment
// and working folder, and default signal handling. Does not wait for it: a
// thread of its own reaps it when it ends. Answers 0, or the errno of the
// failed start.
int start_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace kestrove
