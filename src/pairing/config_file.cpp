#include "pairing/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/os_error.h"
#include "base/text.h"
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
// flushed at all has nothing to lose by it.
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

// The file a write replaces: the target of a symbolic link to a regular
// file (so a link kept elsewhere, say among the user's dotfiles, stays one),
// else `path` itself. A link to anything else is never written through: the
// new file would be renamed over a device or a folder.
std::string replaced_path(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

// Flushes the folder's entry of a renamed file; a folder that cannot be
// flushed loses only the rename's durability, not the old file.
void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// `body`, then `tail` by a write of its own, in a new file beside `path`
// that is renamed over it once it is whole and on disk.
Status replace_file(const std::string& path, const std::string& body, const std::string& tail,
                    const FileFinish& finish) {
  const std::string target = replaced_path(path);
  const std::string folder = parent_folder(target).value_or(".");
  const auto slash = target.rfind('/');
  std::string name = ".";
  name.append(target, slash == std::string::npos ? 0 : slash + 1);
  name.append(".XXXXXX");
  std::string temporary = join_path(folder, name);
  // mkostemp creates the file with mode 0600 and O_EXCL.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return Failure{kSaveFailed + os_error_text(errno)};

  Status outcome;
  if (int error = write_all(fd, body); error != 0) {
    outcome = Failure{kSaveFailed + os_error_text(error)};
  } else if (int tail_error = write_all(fd, tail); tail_error != 0) {
    outcome = Failure{"Could not finish the config file: " + os_error_text(tail_error)};
  } else if (int flush_error = sync_error(finish.sync(fd)); flush_error != 0) {
    outcome = Failure{kSaveFailed + os_error_text(flush_error)};
  }
  // Closed whatever happened before. A close interrupted by a signal has
  // still closed the file, and after the flush nothing is lost.
  const int close_error = finish.close(fd) == 0 ? 0 : errno;
  if (outcome.ok() && close_error != 0 && close_error != EINTR) {
    outcome = Failure{kSaveFailed + os_error_text(close_error)};
  }
  if (outcome.ok() && ::rename(temporary.c_str(), target.c_str()) != 0) {
    outcome = Failure{kSaveFailed + os_error_text(errno)};
  }
  if (!outcome.ok()) {
    ::unlink(temporary.c_str());
    return outcome;
  }
  sync_folder(folder);
  return outcome;
}

// The current file's bytes, or why they cannot be had as a settings file.
struct FileRead {
  std::optional<std::string> bytes;
  std::string problem;
};

FileRead read_settings_file(const std::string& path) {
  // O_NONBLOCK: a FIFO at the path must not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {std::nullopt, os_error_text(errno)};
  FileRead read;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    read.problem = os_error_text(errno);
  } else if (S_ISDIR(info.st_mode)) {
    read.problem = "it is a folder, not a file";
  } else if (!S_ISREG(info.st_mode)) {
    read.problem = "it is not a regular file";
  } else if (static_cast<unsigned long long>(info.st_size) > kConfigReadLimit) {
    read.problem = "it is larger than 1 MiB";
  } else {
    std::string bytes;
    char buffer[8192];
    while (bytes.size() <= kConfigReadLimit) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        read.problem = os_error_text(errno);
        break;
      }
      if (got == 0) {
        read.bytes = std::move(bytes);
        break;
      }
      bytes.append(buffer, static_cast<size_t>(got));
    }
    if (!read.bytes && read.problem.empty()) read.problem = "it is larger than 1 MiB";
  }
  ::close(fd);
  return read;
}

// Why `bytes` are not the app's settings, or nothing when they read as a
// JSON object (whatever its members: the file is the collector's too).
std::optional<std::string> settings_problem(const std::string& bytes) {
  if (trim_white_space(bytes).empty()) return "it is empty";
  Result<nlohmann::json> value = read_json(bytes);
  if (!value.ok()) return "it is not valid JSON";
  if (!value.value().is_object()) return "it does not hold a JSON object";
  return std::nullopt;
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
  return replace_file(*path, serialise(address), "\n", finish);
}

std::string damaged_config_notice(const std::string& path, const std::string& reason) {
  return "The settings file " + path + " could not be read: " + reason + ". Connecting again replaces it.";
}

ConfigCheck check_config() {
  const auto current = config_file_path();
  const auto legacy = legacy_config_file_path();
  if (!current || !legacy) return {};
  struct stat info {};
  if (::stat(current->c_str(), &info) != 0) {
    const int error = errno;
    // Nothing there (a dangling link included): the legacy file may stand in.
    if (error == ENOENT || error == ENOTDIR) return {exists(*legacy), std::nullopt};
    return {false, damaged_config_notice(*current, os_error_text(error))};
  }
  FileRead read = read_settings_file(*current);
  std::optional<std::string> problem = read.bytes ? settings_problem(*read.bytes) : read.problem;
  if (!problem) return {true, std::nullopt};
  return {false, damaged_config_notice(*current, *problem)};
}

bool config_present() { return check_config().present; }

ConfigSnapshot snapshot_config() {
  const auto path = config_file_path();
  if (!path) return {};
  struct stat info {};
  if (::lstat(path->c_str(), &info) != 0) return {};
  return {true, read_settings_file(*path).bytes};
}

Status restore_config(const ConfigSnapshot& snapshot) {
  const auto path = config_file_path();
  if (!path) return Failure{kHomeMissing};
  if (!snapshot.existed) {
    if (::unlink(path->c_str()) != 0 && errno != ENOENT) return Failure{kSaveFailed + os_error_text(errno)};
    return Status::success();
  }
  if (!snapshot.bytes) return Status::success();
  return replace_file(*path, *snapshot.bytes, "", kSystemFileFinish);
}

}  // namespace kestrove
