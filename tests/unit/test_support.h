// Helpers shared by the unit tests: temporary folders, environment variable
// overrides and small executable scripts.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace kestrove::testing {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object goes away.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrove-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category());
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::string& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or, with nullopt, removes) an environment variable for the life of
// the object, then puts the previous state back. Not for use while other
// threads read the environment.
class EnvOverride {
 public:
  EnvOverride(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    apply(value);
  }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;
  ~EnvOverride() { apply(previous_); }

 private:
  void apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

  std::string name_;
  std::optional<std::string> previous_;
};

// Writes `bytes` to `path` with the given mode. The file is opened
// close-on-exec so that a child started meanwhile cannot hold it open for
// writing (which would make running it fail with ETXTBSY).
inline void write_file(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      int error = errno;
      ::close(fd);
      throw std::system_error(error, std::generic_category(), path);
    }
    written += static_cast<size_t>(n);
  }
  ::close(fd);
  ::chmod(path.c_str(), mode);
}

// Writes a /bin/sh script with `body` after the "#!" line and makes it
// executable. Answers the path.
inline std::string write_script(const std::string& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n", 0755);
  return path;
}

// The whole content of a file, or nullopt when it cannot be read.
inline std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits until `path` exists, for a fixture that signals it is running by
// creating a file (written under another name, then renamed into place).
inline void await_file(const std::string& path) {
  while (!std::filesystem::exists(path)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The identity ("device:inode") of one of this process's descriptors, or of
// a file, in the form the test probe writes for a child's descriptors.
// Whether process `pid` has ended: no such process, or one that only waits
// to be reaped (a process left behind is reaped by init, if at all; `ps`
// tells it by its state Z on every system). Waits up to five seconds for it.
inline bool gone(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    const std::string command = "ps -o stat= -p " + std::to_string(pid);
    if (FILE* ps = ::popen(command.c_str(), "r")) {
      char state[16] = {};
      const bool zombie = std::fgets(state, sizeof state, ps) != nullptr && state[0] == 'Z';
      ::pclose(ps);
      if (zombie) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

inline std::string identity_of(const struct stat& info) {
  return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(info.st_ino));
}
inline std::string own_descriptor_identity(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 ? identity_of(info) : "closed";
}
inline std::string file_identity(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? identity_of(info) : "missing";
}

// The probe as a shell word: `probe() + " OUT id 0"` in a script writes the
// identity of the script's standard input to OUT (see tests/support/probe.cpp).
#ifdef KESTROVE_TEST_PROBE
inline std::string probe() { return "'" KESTROVE_TEST_PROBE "'"; }
#endif

}  // namespace kestrove::testing
