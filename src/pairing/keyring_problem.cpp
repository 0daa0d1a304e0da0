#include "pairing/keyring_problem.h"

#include <array>
#include <string_view>

#include "base/platform_words.h"

namespace kestrove {
namespace {

struct Rule {
  std::string_view domain;
  int first_code;
  int last_code;
  KeyringProblem problem;
};

// GLib's and libsecret's codes (gio/gioenums.h, libsecret/secret-types.h).
constexpr std::array<Rule, 11> kRules = {{
    // org.freedesktop.DBus.Error.ServiceUnknown, NameHasNoOwner: no service
    // owns org.freedesktop.secrets and none can be started.
    {"g-dbus-error-quark", 2, 3, KeyringProblem::kMissing},
    // NoServer: there is no session bus to ask.
    {"g-dbus-error-quark", 11, 11, KeyringProblem::kMissing},
    // Disconnected: the service went away.
    {"g-dbus-error-quark", 15, 15, KeyringProblem::kMissing},
    // Spawn.*: a service file names a keyring that could not be started.
    {"g-dbus-error-quark", 23, 34, KeyringProblem::kMissing},
    // AccessDenied, AuthFailed: the service said no.
    {"g-dbus-error-quark", 9, 10, KeyringProblem::kRefused},
    // G_IO_ERROR_NOT_FOUND: no session bus socket.
    {"g-io-error-quark", 1, 1, KeyringProblem::kMissing},
    // G_IO_ERROR_PERMISSION_DENIED.
    {"g-io-error-quark", 14, 14, KeyringProblem::kRefused},
    // G_IO_ERROR_CANCELLED: a prompt the user dismissed.
    {"g-io-error-quark", 19, 19, KeyringProblem::kRefused},
    // G_IO_ERROR_CONNECTION_REFUSED, BROKEN_PIPE, NOT_CONNECTED: a session
    // bus that is not there any more.
    {"g-io-error-quark", 39, 39, KeyringProblem::kMissing},
    {"g-io-error-quark", 44, 45, KeyringProblem::kMissing},
    // SECRET_ERROR_IS_LOCKED (org.freedesktop.Secret.Error.IsLocked).
    {"secret-error", 2, 2, KeyringProblem::kLocked},
}};

}  // namespace

KeyringProblem keyring_problem(const SecretStatus& status) {
  if (status.ok()) return KeyringProblem::kNone;
  for (const Rule& rule : kRules) {
    if (status.domain == rule.domain && status.code >= rule.first_code && status.code <= rule.last_code) {
      return rule.problem;
    }
  }
  return KeyringProblem::kNone;
}

std::optional<std::string> keyring_advice(const SecretStatus& status) {
  const PlatformWords& words = platform_words();
  switch (keyring_problem(status)) {
    case KeyringProblem::kNone:
      return std::nullopt;
    case KeyringProblem::kMissing:
      return std::string(words.keyring_missing);
    case KeyringProblem::kRefused:
      return std::string(words.keyring_refused);
    case KeyringProblem::kLocked:
      return std::string(words.keyring_locked);
  }
  return std::nullopt;
}

std::optional<std::string> keyring_notice(const SecretStatus& status) {
  std::optional<std::string> notice = keyring_advice(status);
  if (notice && !status.message.empty()) {
    *notice += "\n";
    *notice += platform_words().keyring_said;
    *notice += status.message;
  }
  return notice;
}

}  // namespace kestrove
