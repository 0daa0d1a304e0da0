// The operating-system error text shown to users:
//   "<the system's description of errno> (os error <errno>)"
// for example "No such file or directory (os error 2)".
#pragma once

#include <string>

namespace kestrove {

std::string os_error_text(int error_number);

}  // namespace kestrove
