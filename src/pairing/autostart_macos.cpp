// macOS: a login item from macOS 13, a launch agent before.
#include <cerrno>

#include "base/executable_path.h"
#include "base/os_error.h"
#include "pairing/autostart.h"
#include "pairing/config_file.h"
#include "pairing/file_util.h"
#include "pairing/launch_agent.h"
#include "pairing/login_item_macos.h"

namespace kestrove {

Status enable_autostart() {
  if (std::optional<Status> registered = register_login_item()) return *registered;
  const auto home = home_folder();
  if (!home) return Failure{kHomeMissing};
  // The bundle's executable, as the app was started.
  const auto program = executable_path();
  if (!program) return Failure{"The app's own path could not be found."};
  const auto text = launch_agent_text(*program);
  if (!text.ok()) return Failure{text.failure()};
  // Written only where no agent exists: one that does is the user's.
  if (int error = create_file_once(launch_agent_path(*home), text.value()); error != 0 && error != EEXIST) {
    return Failure{"Could not write the launch agent: " + os_error_text(error)};
  }
  return Status::success();
}

}  // namespace kestrove
