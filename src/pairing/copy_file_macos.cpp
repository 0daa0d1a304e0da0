// macOS: an APFS clone of the source under a fresh name (fclonefileat wants a
// name that does not exist yet), else a new temporary file filled by
// fcopyfile with the data alone.
//
// Both give the same file: the source's bytes, no extended attributes, no
// ACL, owner read and write. A clone carries the source's mode, extended
// attributes and ACL, so it is made only of a source that has neither of the
// two, and its mode is set before it is opened for writing (a read-only
// source must not make the copy fail). Whatever goes wrong with the clone,
// the plain copy is tried next.
#include "pairing/copy_file.h"

#include <copyfile.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/acl.h>
#include <sys/clonefile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace kestrove {
namespace {

constexpr int kCloneAttempts = 16;
constexpr mode_t kNewFileMode = S_IRUSR | S_IWUSR;

// `path_template` with its trailing XXXXXX replaced by random letters and digits.
std::string fresh_name(const std::string& path_template) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = path_template;
  for (size_t i = name.size() - 6; i < name.size(); ++i) {
    name[i] = kAlphabet[arc4random_uniform(sizeof kAlphabet - 1)];
  }
  return name;
}

// True when a clone of `from` would carry nothing but its bytes and mode:
// no extended attribute (a quarantine mark, for one) and no ACL.
bool clones_plainly(int from) {
  if (::flistxattr(from, nullptr, 0, 0) != 0) return false;  // some, or unknown
  acl_t acl = ::acl_get_fd_np(from, ACL_TYPE_EXTENDED);
  if (acl != nullptr) {
    ::acl_free(acl);
    return false;
  }
  return errno == ENOENT;  // no ACL; any other error: unknown
}

// Answers 0 (cloned, `made` filled) or an errno; leaves no file behind.
int clone_to_new_file(int from, const std::string& path_template, NewFile& made) {
  if (!clones_plainly(from)) return ENOTSUP;
  for (int attempt = 0; attempt < kCloneAttempts; ++attempt) {
    std::string path = fresh_name(path_template);
    if (::fclonefileat(from, AT_FDCWD, path.c_str(), 0) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    // The name is new and ours; the mode first, or a source without owner
    // write could not be opened for writing.
    int fd = -1;
    if (::chmod(path.c_str(), kNewFileMode) == 0) fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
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
  // Any failure of the clone (a volume or pair of volumes that cannot clone,
  // a source it would not copy plainly, ...) leaves the plain copy to try.
  if (clone_to_new_file(from, path_template, made) == 0) return 0;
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
