// The running executable's path on Linux, checked against the kernel's link.
#include <filesystem>

#include <gtest/gtest.h>

#include "base/executable_path.h"

namespace kestrove {
namespace {

TEST(ExecutablePath, IsTheFileTheKernelRuns) {
  const std::optional<std::string> executable = executable_path();
  ASSERT_TRUE(executable.has_value());
  EXPECT_TRUE(std::filesystem::equivalent(*executable, "/proc/self/exe"));
}

}  // namespace
}  // namespace kestrove
