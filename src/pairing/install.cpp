#include "pairing/install.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "base/os_error.h"
#include "base/process.h"
#include "collector/runner.h"
#include "pairing/config_file.h"
#include "pairing/file_util.h"

namespace kestrove {
namespace {

constexpr int kBusyStartRetries = 10;
constexpr std::chrono::milliseconds kBusyStartPause{20};
constexpr const char* kCopyFailed = "Could not install the collector: ";
constexpr const char* kNotRegularFile =
    "the source path is neither a regular file nor a symlink to a regular file";

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now; answers 0 or the errno of the close.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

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

// Copies `source` to a new file beside `destination`, makes it 0755 and
// renames it over `destination`, so a running copy is never written to.
Status replace_with_copy(const std::string& source, const std::string& folder,
                         const std::string& destination) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer before its type
  // is checked. It changes nothing for a regular file.
  Descriptor from(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (from.get() < 0) return Failure{kCopyFailed + os_error_text(errno)};
  struct stat info {};
  if (::fstat(from.get(), &info) != 0) return Failure{kCopyFailed + os_error_text(errno)};
  if (!S_ISREG(info.st_mode)) return Failure{std::string(kCopyFailed) + kNotRegularFile};

  std::string temporary = join_path(folder, ".kestrove-collector.XXXXXX");
  Descriptor to(::mkostemp(temporary.data(), O_CLOEXEC));
  if (to.get() < 0) return Failure{kCopyFailed + os_error_text(errno)};

  Status outcome;
  if (int error = copy_contents(from.get(), to.get()); error != 0) {
    outcome = Failure{kCopyFailed + os_error_text(error)};
  } else if (::fchmod(to.get(), 0755) != 0) {
    outcome = Failure{"Could not make the collector executable: " + os_error_text(errno)};
  } else if (int close_error = to.close(); close_error != 0) {
    outcome = Failure{kCopyFailed + os_error_text(close_error)};
  } else if (::rename(temporary.c_str(), destination.c_str()) != 0) {
    outcome = Failure{kCopyFailed + os_error_text(errno)};
  }
  if (!outcome.ok()) ::unlink(temporary.c_str());
  return outcome;
}

// Runs the installed copy with `install`.
//
// A child that another thread of this app is starting at this moment holds a
// copy of every open descriptor until its own exec, and so may briefly hold
// the temporary file open for writing after we closed it: starting the copy
// then fails with ETXTBSY. That start alone is tried again, a few times.
Status enable_collection(const std::string& installed) {
  ProcessSpec spec;
  spec.program = installed;
  spec.args = {"install"};
  spec.stdin_mode = StdinMode::kNull;
  spec.output_mode = OutputMode::kCapture;
  ProcessOutcome outcome = run_process(spec);
  for (int retry = 0; retry < kBusyStartRetries && outcome.start_error == ETXTBSY; ++retry) {
    std::this_thread::sleep_for(kBusyStartPause);
    outcome = run_process(spec);
  }
  if (!outcome.started()) return Failure{os_error_text(outcome.start_error)};
  if (outcome.wait_error != 0) return Failure{os_error_text(outcome.wait_error)};
  if (auto text = overflow_text(outcome)) return Failure{std::move(*text)};
  if (outcome.succeeded()) return Status::success();
  return Failure{unsuccessful_exit_text(outcome.err, "Could not enable automatic collection.")};
}

}  // namespace

Status install_collector() {
  const auto folder = install_folder();
  if (!folder) return Failure{kHomeMissing};
  if (int error = create_folders(*folder); error != 0) {
    return Failure{kInstallFolderFailure + os_error_text(error)};
  }
  const std::string installed = join_path(*folder, kCollectorFileName);
  if (Status copied = replace_with_copy(locate_collector(), *folder, installed); !copied.ok()) {
    return copied;
  }
  return enable_collection(installed);
}

}  // namespace kestrove
