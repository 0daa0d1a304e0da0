// Which failures of the secret store mean that it cannot be used at all on
// this desktop (rather than that one item is missing), and what the user is
// told about them: up front in the setup page and on standard error, and
// after a failed save.
#pragma once

#include <optional>
#include <string>

#include "desktop/secret_store.h"

namespace kestrove {

enum class KeyringProblem {
  kNone,     // any other outcome: a success, an item not found, another error
  kMissing,  // no secret service on this desktop (none runs, none can start)
  kRefused,  // the service answered, but denied access
  kLocked,   // the service answered, but its collection stayed locked
};

// Reads a failed status by its domain and code (the store's own message is
// not read: it is worded differently by each service and language).
KeyringProblem keyring_problem(const SecretStatus& status);

// For a status whose problem is not kNone: what is wrong and what to do.
// Nothing for kNone.
std::optional<std::string> keyring_advice(const SecretStatus& status);

// keyring_advice, then the store's own text on a line of its own.
std::optional<std::string> keyring_notice(const SecretStatus& status);

}  // namespace kestrove
