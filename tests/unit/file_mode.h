// File permission helpers for the tests of the local state.
#pragma once

#include <sys/stat.h>

#include <string>

namespace kestrove::testing {

// The permission bits of `path` itself (a symbolic link is not followed),
// or 0 when it does not exist.
inline mode_t mode_of(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// Sets the process's file-creation mask for the life of the object.
class UmaskOverride {
 public:
  explicit UmaskOverride(mode_t mask) : previous_(::umask(mask)) {}
  ~UmaskOverride() { ::umask(previous_); }
  UmaskOverride(const UmaskOverride&) = delete;
  UmaskOverride& operator=(const UmaskOverride&) = delete;

 private:
  mode_t previous_;
};

}  // namespace kestrove::testing
