// Copying the collector on macOS: a clone and the plain copy give the same
// file, the source's bytes alone.
#include "pairing/copy_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "unit/file_mode.h"
#include "unit/test_support.h"

namespace kestrove {
namespace {

using testing::mode_of;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr char kAttribute[] = "org.kestrove.test-mark";

// A source without extended attributes may be cloned; one with an attribute
// (as a quarantine mark would be) is not, since the clone would carry it.
// Either way the new file has the bytes, mode 0600 and no attribute, also
// when the source is read-only.
TEST(CopyToNewFile, GivesTheBytesWithoutAttributesOrMode) {
  struct Case {
    const char* name;
    bool marked;
    mode_t mode;
  } cases[] = {
      {"plain", false, 0644},
      {"plain, read-only", false, 0444},
      {"marked", true, 0644},
      {"marked, read-only", true, 0555},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = dir / "source";
    const std::string bytes = std::string("collector bytes ") + c.name;
    write_file(source, bytes, 0644);
    if (c.marked) ASSERT_EQ(::setxattr(source.c_str(), kAttribute, "1", 1, 0, 0), 0) << errno;
    ASSERT_EQ(::chmod(source.c_str(), c.mode), 0);

    const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(from, 0);
    NewFile made;
    const int error = copy_to_new_file(from, dir / ".copy.XXXXXX", made);
    ::close(from);
    ASSERT_EQ(error, 0);
    ASSERT_GE(made.fd, 0);
    ::close(made.fd);

    EXPECT_EQ(read_file(made.path), bytes);
    EXPECT_EQ(mode_of(made.path), 0600u);
    char value[8];
    EXPECT_EQ(::getxattr(made.path.c_str(), kAttribute, value, sizeof value, 0, 0), -1);
    EXPECT_EQ(errno, ENOATTR);
  }
}

}  // namespace
}  // namespace kestrove
