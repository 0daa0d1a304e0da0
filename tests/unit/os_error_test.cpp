#include "base/os_error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace kestrove {
namespace {

TEST(OsErrorText, DescriptionThenNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(ETXTBSY), "Text file busy (os error 26)");
}

}  // namespace
}  // namespace kestrove
