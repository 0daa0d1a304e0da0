#include "pairing/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kestrove {

std::optional<std::string> home_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  return std::string(home);
}

std::optional<std::string> xdg_folder(const char* variable, const char* default_under_home) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return std::string(value);
  auto home = home_folder();
  if (!home) return std::nullopt;
  return join_path(*home, default_under_home);
}

std::string join_path(std::string_view base, std::string_view tail) {
  std::string joined(base);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += tail;
  return joined;
}

std::optional<std::string> parent_folder(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const auto slash = trimmed.rfind('/');
  if (slash == std::string::npos || trimmed == "/") return std::nullopt;
  if (slash == 0) return std::string("/");
  return trimmed.substr(0, slash);
}

namespace {

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int create_folders(const std::string& path) {
  if (path.empty() || is_folder(path)) return 0;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int error = errno;
  if (error == ENOENT) {
    if (auto parent = parent_folder(path)) {
      if (int parent_error = create_folders(*parent); parent_error != 0) return parent_error;
      if (::mkdir(path.c_str(), 0777) == 0) return 0;
      error = errno;
    }
  }
  // Another writer may have made it meanwhile; only a folder will do.
  return is_folder(path) ? 0 : error;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

int create_file_once(const std::string& path, std::string_view bytes) {
  if (auto parent = parent_folder(path)) {
    // A file where a folder belongs is not the file itself left alone.
    if (int error = create_folders(*parent); error != 0) return error == EEXIST ? ENOTDIR : error;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int error = write_all(fd, bytes);
  if (::close(fd) != 0 && error == 0) error = errno;
  // A partial file would keep the next attempt from writing a whole one.
  if (error != 0) ::unlink(path.c_str());
  return error;
}

}  // namespace kestrove
