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

Status write_config(const std::string& address) {
  const auto path = config_file_path();
  if (!path) return Failure{kHomeMissing};
  const auto folder = parent_folder(*path);
  if (!folder) return Failure{"The config folder could not be found."};
  if (int error = create_folders(*folder); error != 0) {
    return Failure{"Could not create the config folder: " + os_error_text(error)};
  }

  const std::string text = serialise(address);
  const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Failure{"Could not save the website URL: " + os_error_text(errno)};

  Status outcome;
  if (int error = write_all(fd, text); error != 0) {
    outcome = Failure{"Could not save the website URL: " + os_error_text(error)};
  } else if (int lf_error = write_all(fd, "\n"); lf_error != 0) {
    outcome = Failure{"Could not finish the config file: " + os_error_text(lf_error)};
  }
  ::close(fd);
  return outcome;
}

bool config_present() {
  const auto current = config_file_path();
  const auto legacy = legacy_config_file_path();
  if (!current || !legacy) return false;
  return exists(*current) || exists(*legacy);
}

}  // namespace kestrove
