/*
 * Builds the user's XDG autostart desktop entry for the running executable and writes it once.
 * autostart_entry_path places the entry under the XDG config folder. autostart_entry_text refuses
 * paths an entry cannot hold, quotes the path as an Exec argument and then escapes it as a string
 * value. enable_autostart runs these in turn and creates the file only when none exists, counting
 * an existing entry as success.
 */
#include <cerrno>

#include "base/executable_path.h"
#include "base/os_error.h"
#include "base/text.h"
#include "pairing/autostart.h"
#include "pairing/autostart_entry_linux.h"
#include "pairing/config_file.h"
#include "pairing/file_util.h"

namespace kestrove {
namespace {

constexpr const char* kEntryName = "autostart/com.plovenik.kestrove.desktop";
constexpr const char* kWriteFailed = "Could not write the autostart entry: ";

// One argument of an Exec line: double-quoted, with '"', '`', '$' and '\'
// escaped by a backslash, and '%' (a field code) doubled.
std::string quote_exec_argument(const std::string& argument) {
  // Each character is prefixed, not replaced: a '$' becomes "\$", a '%' becomes "%%", and the
  // whole is wrapped in one pair of double quotes.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// A value of type string: backslash, line feed and tab escaped.
std::string escape_value(const std::string& value) {
  std::string escaped;
  for (char c : value) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\t') {
      escaped += "\\t";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::optional<std::string> autostart_entry_path() {
  auto config = xdg_folder("XDG_CONFIG_HOME", ".config");
  if (!config) return std::nullopt;
  return join_path(*config, kEntryName);
}

Result<std::string> autostart_entry_text(const std::string& program) {
  // Line feed and tab pass because escape_value writes them as "\n" and "\t"; every other control
  // byte and DEL refuses the path, as does an empty one.
  bool writable = is_valid_utf8(program) && !program.empty();
  for (unsigned char c : program) {
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) writable = false;
  }
  if (!writable) return Failure{"The app's path cannot be written in an autostart entry."};
  // The two escapes stack: the program /opt/a$b%c quotes to "/opt/a\$b%%c", and escape_value
  // doubles its backslash, giving Exec="/opt/a\\$b%%c".
  return std::string("[Desktop Entry]\n"
                     "Type=Application\n"
                     "Name=Kestrove\n"
                     "Comment=Menu bar view of the Kestrove collector\n"
                     "Exec=") +
         escape_value(quote_exec_argument(program)) +
         "\n"
         "Icon=com.plovenik.kestrove\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "StartupNotify=false\n"
         "X-GNOME-Autostart-enabled=true\n"
         "X-GNOME-Autostart-Delay=5\n";
}

Status enable_autostart() {
  const auto path = autostart_entry_path();
  // autostart_entry_path gives nothing only when the config folder cannot be found.
  if (!path) return Failure{kHomeMissing};
  const auto program = executable_path();
  if (!program) return Failure{"The app's own path could not be found."};
  const auto text = autostart_entry_text(*program);
  if (!text.ok()) return Failure{text.failure()};
  // Written only where no entry exists: one that does is the user's.
  if (int error = create_file_once(*path, text.value()); error != 0 && error != EEXIST) {
    return Failure{kWriteFailed + os_error_text(error)};
  }
  return Status::success();
}

}  // namespace kestrove
