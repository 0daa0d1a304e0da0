// Process-wide setup for the unit tests, as main() does for the app: writing
// to a pipe whose reader has gone must fail with EPIPE, not kill the tests.
#include <signal.h>

#include <gtest/gtest.h>

namespace {

class IgnoreSigpipe : public ::testing::Environment {
 public:
  void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }
};

[[maybe_unused]] ::testing::Environment* const kIgnoreSigpipe =
    ::testing::AddGlobalTestEnvironment(new IgnoreSigpipe);

}  // namespace
