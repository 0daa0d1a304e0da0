#include "base/executable_path.h"

#include <unistd.h>

#include <vector>

namespace kestrove {

std::optional<std::string> executable_path() {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);  // possibly cut short: try again with more room
  }
}

}  // namespace kestrove
