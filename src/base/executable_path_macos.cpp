#include "base/executable_path.h"

#include <mach-o/dyld.h>

#include <cstdint>
#include <vector>

namespace kestrove {

std::optional<std::string> executable_path() {
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);  // answers the size it needs
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  return std::string(buffer.data());
}

}  // namespace kestrove
