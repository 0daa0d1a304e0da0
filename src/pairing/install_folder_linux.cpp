// Linux: the collector lives with the user's application data.
#include "pairing/file_util.h"
#include "pairing/install.h"

namespace kestrove {

const char* const kInstallFolderFailure = "Could not create the app data folder: ";

std::optional<std::string> install_folder() {
  auto data = xdg_folder("XDG_DATA_HOME", ".local/share");
  if (!data) return std::nullopt;
  return join_path(*data, "kestrove");
}

}  // namespace kestrove
