#include "state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/os_error.h"

namespace kestrove::demo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kStateFile = "state.json";
constexpr std::string_view kLockFile = "state.lock";

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

Result<fs::path> state_folder() {
  if (auto own = env_text("KESTROVE_DEMO_STATE")) return fs::path(*own);
  if (auto xdg = env_text("XDG_STATE_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    return fs::path(*xdg) / "kestrove-demo";
  }
  if (auto home = env_text("HOME")) return fs::path(*home) / ".local/state/kestrove-demo";
  return Failure{"Your home folder could not be found."};
}

// --- JSON form of the state -------------------------------------------------

json optional_text(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

json to_json(const DemoState& state) {
  json mappings = json::object();
  for (const auto& [service_id, m] : state.mappings) {
    mappings[service_id] = {{"accountRef", optional_text(m.account_ref)},
                            {"resourceRef", optional_text(m.resource_ref)},
                            {"resourceName", optional_text(m.resource_name)},
                            {"url", optional_text(m.url)}};
  }
  return {{"serverUrl", optional_text(state.server_url)},
          {"savedCredentials", state.saved_credentials},
          {"mappings", std::move(mappings)},
          {"lastSuccessAt", optional_text(state.last_success_at)},
          {"automaticCollection", state.automatic_collection}};
}

// Reads an optional text member; false when it has another type.
bool read_optional_text(const json& object, const char* name, std::optional<std::string>& out) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool read_text_map(const json& object, const char* name, std::map<std::string, std::string>& out) {
  auto it = object.find(name);
  if (it == object.end()) return true;
  if (!it->is_object()) return false;
  out.clear();
  for (const auto& [key, value] : it->items()) {
    if (!value.is_string()) return false;
    out[key] = value.get<std::string>();
  }
  return true;
}

bool read_mappings(const json& object, std::map<std::string, Mapping>& out) {
  auto it = object.find("mappings");
  if (it == object.end()) return true;
  if (!it->is_object()) return false;
  for (const auto& [service_id, value] : it->items()) {
    if (!value.is_object()) return false;
    Mapping m;
    if (!read_optional_text(value, "accountRef", m.account_ref) ||
        !read_optional_text(value, "resourceRef", m.resource_ref) ||
        !read_optional_text(value, "resourceName", m.resource_name) ||
        !read_optional_text(value, "url", m.url)) {
      return false;
    }
    out[service_id] = std::move(m);
  }
  return true;
}

std::optional<DemoState> from_json(const json& document, DemoState state) {
  if (!document.is_object()) return std::nullopt;
  auto automatic = document.find("automaticCollection");
  if (automatic != document.end()) {
    if (!automatic->is_boolean()) return std::nullopt;
    state.automatic_collection = automatic->get<bool>();
  }
  if (!read_optional_text(document, "serverUrl", state.server_url) ||
      !read_optional_text(document, "lastSuccessAt", state.last_success_at) ||
      !read_text_map(document, "savedCredentials", state.saved_credentials) ||
      !read_mappings(document, state.mappings)) {
    return std::nullopt;
  }
  return state;
}

// --- files --------------------------------------------------------------------

// The whole file, or nullopt when it does not exist.
Result<std::optional<std::string>> read_whole_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Failure{"Could not read the demo state: " + os_error_text(errno)};
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return Failure{"Could not read the demo state: " + os_error_text(error)};
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(text));
}

// Writes all of `text` to a new file at `path` and flushes it to disk; answers
// 0 or the errno of the first failure.
int write_new_file(const fs::path& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return error;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(fd) != 0) {
    int error = errno;
    ::close(fd);
    return error;
  }
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace

Result<fs::path> prepare_state_folder() {
  auto folder = state_folder();
  if (!folder) return folder;
  std::error_code error;
  fs::create_directories(folder.value(), error);
  if (error) return Failure{"Could not create the demo state folder: " + os_error_text(error.value())};
  return folder;
}

StateLock::~StateLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

Result<StateLock> lock_state(const fs::path& folder) {
  fs::path path = folder / kLockFile;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Failure{"Could not lock the demo state: " + os_error_text(errno)};
  StateLock lock(fd);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return Failure{"Could not lock the demo state: " + os_error_text(errno)};
  }
  return lock;
}

Result<DemoState> load_state(const fs::path& folder, DemoState fresh) {
  fs::path path = folder / kStateFile;
  auto text = read_whole_file(path);
  if (!text) return Failure{text.failure()};
  if (!text.value()) return fresh;
  json document = json::parse(*text.value(), nullptr, /*allow_exceptions=*/false);
  auto state = from_json(document, DemoState{});
  if (!state) return Failure{"The demo state file is damaged: " + path.string()};
  return std::move(*state);
}

Status save_state(const fs::path& folder, const DemoState& state) {
  fs::path path = folder / kStateFile;
  fs::path temporary = folder / (std::string(kStateFile) + ".tmp-" + std::to_string(::getpid()));
  std::string text = to_json(state).dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  int error = write_new_file(temporary, text);
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return Failure{"Could not save the demo state: " + os_error_text(error)};
  }
  return Status::success();
}

}  // namespace kestrove::demo
