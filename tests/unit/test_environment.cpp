// Process-wide setup for the unit tests, as main() does for the app: writing
// to a pipe whose reader has gone must fail with EPIPE, not kill the tests.
// And the tests move HOME into temporary folders: data and config folders
// named by the caller's session would lead writes out of them, so those
// follow HOME too unless a test sets them.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

namespace {

class IgnoreSigpipe : public ::testing::Environment {
 public:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
  }
};

[[maybe_unused]] ::testing::Environment* const kIgnoreSigpipe =
    ::testing::AddGlobalTestEnvironment(new IgnoreSigpipe);

}  // namespace
