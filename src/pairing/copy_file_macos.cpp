// macOS: an APFS clone of the source under a fresh name (fclonefileat wants a
// name that does not exist yet), else a new temporary file filled by
// fcopyfile.
#include "pairing/copy_file.h"

#include <copyfile.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/clonefile.h>
#include <unistd.h>

#include <cerrno>

namespace kestrove {
namespace {

constexpr int kCloneAttempts = 16;

// `path_template` with its trailing XXXXXX replaced by random letters and digits.
std::string fresh_name(const std::string& path_template) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = path_template;
  for (size_t i = name.size() - 6; i < name.size(); ++i) {
    name[i] = kAlphabet[arc4random_uniform(sizeof kAlphabet - 1)];
  }
  return name;
}

// Answers 0 (cloned, `made` filled), ENOTSUP when this volume or pair of
// volumes cannot clone, or another errno.
int clone_to_new_file(int from, const std::string& path_template, NewFile& made) {
  for (int attempt = 0; attempt < kCloneAttempts; ++attempt) {
    std::string path = fresh_name(path_template);
    if (::fclonefileat(from, AT_FDCWD, path.c_str(), 0) != 0) {
      if (errno == EEXIST) continue;
      if (errno == ENOTSUP || errno == EXDEV) return ENOTSUP;
      return errno;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      const int error = errno;
      ::unlink(path.c_str());
      return error;
    }
    made = NewFile{fd, std::move(path)};
    return 0;
  }
  return EEXIST;
}

}  // namespace

int copy_to_new_file(int from, const std::string& path_template, NewFile& made) {
  if (int error = clone_to_new_file(from, path_template, made); error != ENOTSUP) return error;
  std::string path = path_template;
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  if (::fcopyfile(from, fd, nullptr, COPYFILE_DATA) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return error;
  }
  made = NewFile{fd, std::move(path)};
  return 0;
}

}  // namespace kestrove
