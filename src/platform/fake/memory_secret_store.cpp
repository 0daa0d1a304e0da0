/*
 * Keeps secrets in a map keyed by (service, account) under one mutex, and logs each write, read,
 * remove and find in call order. The log entry is made before the failure settings are checked, so
 * a failed call is still recorded. fail_writes governs write and remove, and fail_reads governs
 * read and find. While a failure status is set it is answered instead of touching the map, until
 * an ok status is set again. item and items look at the map without being logged.
 */
#include "platform/fake/memory_secret_store.h"

namespace kestrove {

SecretStatus MemorySecretStore::write(const std::string& service, const std::string& account,
                                      const std::string& secret) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back({"write", service, account});
  // A failed write leaves any earlier value for the key in place.
  if (!write_failure_.ok()) return write_failure_;
  // Writing the same key again overwrites its value.
  items_[{service, account}] = secret;
  return {};
}

SecretStore::ReadResult MemorySecretStore::read(const std::string& service, const std::string& account) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back({"read", service, account});
  if (!read_failure_.ok()) return {read_failure_, {}};
  auto it = items_.find({service, account});
  // A missing item answers kSecretStatusNotFound with an empty secret, the code put_token_back in
  // pairing.cpp tells apart from other failures.
  if (it == items_.end()) return {{kSecretStatusNotFound, "No matching secret was found.", {}}, {}};
  return {{}, it->second};
}

SecretStatus MemorySecretStore::remove(const std::string& service, const std::string& account) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back({"remove", service, account});
  if (!write_failure_.ok()) return write_failure_;
  // Erasing a key that is absent still answers success.
  items_.erase({service, account});
  return {};
}

SecretStatus MemorySecretStore::find(const std::string& service, const std::string& account) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back({"find", service, account});
  if (!read_failure_.ok()) return read_failure_;
  // Only presence is checked; no value is handed out.
  if (items_.count({service, account}) == 0) return {kSecretStatusNotFound, "No matching secret was found.", {}};
  return {};
}

std::vector<MemorySecretStore::Call> MemorySecretStore::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::map<std::pair<std::string, std::string>, std::string> MemorySecretStore::items() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_;
}

std::optional<std::string> MemorySecretStore::item(const std::string& service,
                                                   const std::string& account) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = items_.find({service, account});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

void MemorySecretStore::fail_writes(SecretStatus status) {
  std::lock_guard<std::mutex> lock(mutex_);
  write_failure_ = std::move(status);
}

void MemorySecretStore::fail_reads(SecretStatus status) {
  std::lock_guard<std::mutex> lock(mutex_);
  read_failure_ = std::move(status);
}

}  // namespace kestrove
