// The OS secret store, seen as items identified by (service, account) that
// hold an uninterpreted byte string.
//
// Backends: libsecret (Secret Service) on Linux, the Keychain on macOS, and
// an in-memory one for tests. A backend never keeps secrets in a file of its
// own: where no secret service is reachable, writes fail with its message.
//
// Thread rule: every call blocks until the store answers and may be made from
// any thread, several at once. The store holds no lock of ours.
#pragma once

#include <string>

#include "base/result.h"

namespace kestrove {

// The outcome of a store operation: code 0 for success; otherwise a non-zero
// code and, when the store said one, its own message. `domain` names where
// the code comes from (libsecret: the GError's domain, such as
// "g-dbus-error-quark"); empty for codes of the store itself.
struct SecretStatus {
  int code = 0;
  std::string message;
  std::string domain;

  bool ok() const { return code == 0; }
};

// Codes used when the store gives no code of its own.
inline constexpr int kSecretStatusFailed = -1;       // the store reported an error
inline constexpr int kSecretStatusNotFound = -25300;  // no such item
inline constexpr int kSecretStatusParam = -50;        // the answer was not a value

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // Adds the item, or replaces the value of an existing one.
  virtual SecretStatus write(const std::string& service, const std::string& account,
                             const std::string& secret) = 0;

  // The item's value ("" is a valid value), or a non-zero status (not found,
  // locked, no service, ...).
  struct ReadResult {
    SecretStatus status;
    std::string secret;
  };
  virtual ReadResult read(const std::string& service, const std::string& account) = 0;

  // Removes the item; success also when there was none. Only a pairing that
  // failed after saving a new token uses it, to leave no token behind.
  virtual SecretStatus remove(const std::string& service, const std::string& account) = 0;

  // Whether the item exists: success when it does, otherwise the status a
  // read would have had. A store that can tell without handing out the value
  // (and so without asking the user for access to it) overrides this; by
  // default it reads the item.
  virtual SecretStatus find(const std::string& service, const std::string& account) {
    return read(service, account).status;
  }
};

}  // namespace kestrove
