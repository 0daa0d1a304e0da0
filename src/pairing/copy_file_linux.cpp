// Linux: a FICLONE clone into a fresh temporary file, else copy_file_range,
// else read and write.
#include "pairing/copy_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "pairing/file_util.h"

namespace kestrove {
namespace {

// copy_file_range errors after which a plain copy may still work: another
// file system, no support in the kernel or file system, or a filter (as in
// some containers) that refuses the call.
bool copy_range_unsupported(int error) {
  return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL ||
         error == EPERM;
}

// Plain read/write copy of what is left of `from` into `to`.
int copy_by_reading(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t count = ::read(from, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (count == 0) return 0;
    if (int error = write_all(to, std::string_view(buffer.data(), static_cast<size_t>(count)));
        error != 0) {
      return error;
    }
  }
}

// Copies all of `from` into the empty file `to`: a copy-on-write clone where
// the file system can make one, else an in-kernel copy, else read and write.
// Answers 0 or an errno.
int copy_contents(int from, int to) {
  if (::ioctl(to, FICLONE, from) == 0) return 0;
  for (;;) {
    const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (copied > 0) continue;
    if (copied == 0) return 0;
    if (errno == EINTR) continue;
    if (copy_range_unsupported(errno)) return copy_by_reading(from, to);
    return errno;
  }
}

}  // namespace

int copy_to_new_file(int from, const std::string& path_template, NewFile& made) {
  std::string path = path_template;
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  if (int error = copy_contents(from, fd); error != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return error;
  }
  made = NewFile{fd, std::move(path)};
  return 0;
}

}  // namespace kestrove
