/*
 * Keeps the installed collector in step with the app's own copy by comparing their bytes and
 * installing again when they differ. RegularFile opens a path without blocking, rejects anything
 * but a regular file and records its size at open. files_differ checks the sizes first, then reads
 * both files in 64 KiB chunks side by side. update_installed_collector installs only on a definite
 * difference, and the at-start wrapper reports a failed install on standard error and in a
 * notification.
 */
#include "pairing/collector_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "collector/ready_services.h"
#include "collector/runner.h"
#include "pairing/file_util.h"
#include "pairing/install.h"

namespace kestrove {
namespace {

// An open regular file, closed when it goes out of scope.
class RegularFile {
 public:
  explicit RegularFile(const std::string& path)
      // O_NONBLOCK: a FIFO must not wait for a writer before its type is checked.
      : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    struct stat info {};
    // A failed fstat or a non-regular file closes the descriptor at once, so open() is false and
    // size stays 0.
    if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
    size_ = fd_ >= 0 ? info.st_size : 0;
  }
  ~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  bool open() const { return fd_ >= 0; }
  off_t size() const { return size_; }

  // Fills `buffer` as far as the file goes: the bytes read, or -1.
  ssize_t read_full(char* buffer, size_t size) const {
    size_t got = 0;
    // Short counts only come at end of file: a 100 KiB file gives 65536, then 36864, then 0.
    while (got < size) {
      const ssize_t n = ::read(fd_, buffer + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
  }

 private:
  int fd_;
  off_t size_ = 0;
};

}  // namespace

std::optional<bool> files_differ(const std::string& a, const std::string& b) {
  RegularFile first(a);
  RegularFile second(b);
  if (!first.open() || !second.open()) return std::nullopt;
  // Unequal sizes settle it without reading a byte.
  if (first.size() != second.size()) return true;
  static constexpr size_t kChunk = 64 * 1024;
  std::string left(kChunk, '\0');
  std::string right(kChunk, '\0');
  for (;;) {
    const ssize_t l = first.read_full(left.data(), kChunk);
    const ssize_t r = second.read_full(right.data(), kChunk);
    if (l < 0 || r < 0) return std::nullopt;
    // Different counts can still occur when a file changes after its size was taken.
    if (l != r || std::memcmp(left.data(), right.data(), static_cast<size_t>(l)) != 0) return true;
    // Both files ended at the same point with every chunk equal; only here does the loop report
    // them the same.
    if (l == 0) return false;
  }
}

std::optional<Status> update_installed_collector() {
  const auto folder = install_folder();
  if (!folder) return std::nullopt;
  const std::string installed = join_path(*folder, kCollectorFileName);
  // Never installed (or not a file): pairing installs it, not the start.
  if (files_differ(installed, locate_collector()) != true) return std::nullopt;
  // Reached only on a definite difference: an unreadable file, like equal bytes, returns nothing
  // above.
  return install_collector();
}

std::string collector_update_failure_notice(const std::string& failure) {
  return "Kestrove could not update its collector: " + failure;
}

void update_installed_collector_at_start(App& app) {
  const std::optional<Status> updated = update_installed_collector();
  // Nothing to do, or a successful install, stays silent.
  if (!updated || updated->ok()) return;
  const std::string notice = collector_update_failure_notice(updated->failure());
  std::fprintf(stderr, "kestrove: %s\n", notice.c_str());
  app.desktop.notify(kNotificationTitle, notice, nullptr);
}

}  // namespace kestrove
