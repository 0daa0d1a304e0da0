#include "pairing/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/os_error.h"
#include "base/process.h"
#include "collector/runner.h"
#include "pairing/config_file.h"
#include "pairing/copy_file.h"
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

  NewFile made;
  if (int error = copy_to_new_file(from.get(), join_path(folder, ".kestrove-collector.XXXXXX"), made);
      error != 0) {
    return Failure{kCopyFailed + os_error_text(error)};
  }
  const std::string& temporary = made.path;
  Descriptor to(made.fd);

  Status outcome;
  if (::fchmod(to.get(), 0755) != 0) {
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
  ProcessSpec spec = collector_process({"install"}, StdinMode::kNull);
  spec.program = installed;
  ProcessOutcome outcome = run_process(spec);
  for (int retry = 0; retry < kBusyStartRetries && outcome.start_error == ETXTBSY; ++retry) {
    std::this_thread::sleep_for(kBusyStartPause);
    outcome = run_process(spec);
  }
  if (auto text = ended_text(outcome, spec)) return Failure{std::move(*text)};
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
