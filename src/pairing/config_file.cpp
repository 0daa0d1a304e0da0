#include "pairing/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "base/os_error.h"
#include "pairing/file_util.h"

namespace kestrove {
namespace {

constexpr const char* kConfigRelativePath = ".config/kestrove/config.json";
constexpr const char* kLegacyConfigRelativePath = ".config/varnel-collector/config.json";

std::optional<std::string> under_home(const char* relative_path) {
  auto home = home_folder();
  if (!home) return std::nullopt;
  return join_path(*home, relative_path);
}

const std::string kSaveFailed = "Could not save the website URL: ";

// errno of a failed flush, 0 when it succeeded. A file that cannot be
// flushed at all (a special file such as /dev/null, which fsync refuses with
// EINVAL) has nothing to lose by it.
int sync_error(int result) {
  if (result == 0) return 0;
  const int error = errno;
  return error == EINVAL || error == ENOTSUP ? 0 : error;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// {"serverUrl": address} pretty-printed with two spaces, without the final
// line feed. Strings keep '/' and non-ASCII characters as they are.
std::string serialise(const std::string& address) {
  nlohmann::json object = nlohmann::json::object();
  object["serverUrl"] = address;
  // Invalid UTF-8 (never produced by the JSON reader that supplies the
  // address) is replaced rather than thrown on.
  return object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::optional<std::string> config_file_path() { return under_home(kConfigRelativePath); }

std::optional<std::string> legacy_config_file_path() { return under_home(kLegacyConfigRelativePath); }

const FileFinish kSystemFileFinish{::fsync, ::close};

Status write_config(const std::string& address, const FileFinish& finish) {
  const auto path = config_file_path();
  if (!path) return Failure{kHomeMissing};
  const auto folder = parent_folder(*path);
  if (!folder) return Failure{"The config folder could not be found."};
  if (int error = create_folders(*folder); error != 0) {
    return Failure{"Could not create the config folder: " + os_error_text(error)};
  }

  const std::string text = serialise(address);
  const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Failure{kSaveFailed + os_error_text(errno)};

  Status outcome;
  if (int error = write_all(fd, text); error != 0) {
    outcome = Failure{kSaveFailed + os_error_text(error)};
  } else if (int lf_error = write_all(fd, "\n"); lf_error != 0) {
    outcome = Failure{"Could not finish the config file: " + os_error_text(lf_error)};
  } else if (int flush_error = sync_error(finish.sync(fd)); flush_error != 0) {
    outcome = Failure{kSaveFailed + os_error_text(flush_error)};
  }
  // Closed whatever happened before. A close interrupted by a signal has
  // still closed the file, and after the flush nothing is lost.
  const int close_error = finish.close(fd) == 0 ? 0 : errno;
  if (outcome.ok() && close_error != 0 && close_error != EINTR) {
    outcome = Failure{kSaveFailed + os_error_text(close_error)};
  }
  return outcome;
}

bool config_present() {
  const auto current = config_file_path();
  const auto legacy = legacy_config_file_path();
  if (!current || !legacy) return false;
  return exists(*current) || exists(*legacy);
}

}  // namespace kestrove
