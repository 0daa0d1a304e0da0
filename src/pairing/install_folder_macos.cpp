// macOS: the collector lives in the user's Application Support folder.
#include "pairing/file_util.h"
#include "pairing/install.h"

namespace kestrove {

const char* const kInstallFolderFailure = "Could not create the app support folder: ";

std::optional<std::string> install_folder() {
  auto home = home_folder();
  if (!home) return std::nullopt;
  return join_path(*home, "Library/Application Support/Kestrove");
}

}  // namespace kestrove
