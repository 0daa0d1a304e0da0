// An in-memory secret store for tests. Thread-safe. Records every call so
// tests can check the order of look-ups, and can be told to fail.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/secret_store.h"

namespace kestrove {

class MemorySecretStore : public SecretStore {
 public:
  SecretStatus write(const std::string& service, const std::string& account,
                     const std::string& secret) override;
  ReadResult read(const std::string& service, const std::string& account) override;
  // Recorded as "remove"; fails as writes do.
  SecretStatus remove(const std::string& service, const std::string& account) override;
  // Recorded as "find"; fails as reads do.
  SecretStatus find(const std::string& service, const std::string& account) override;

  struct Call {
    std::string op;  // "write", "read", "find" or "remove"
    std::string service;
    std::string account;
  };
  std::vector<Call> calls() const;
  std::map<std::pair<std::string, std::string>, std::string> items() const;
  std::optional<std::string> item(const std::string& service, const std::string& account) const;

  // Every later write answers this status (code 0 to succeed again).
  void fail_writes(SecretStatus status);
  // Every later read and find answers this status instead of looking (code 0
  // to stop).
  void fail_reads(SecretStatus status);

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::vector<Call> calls_;
  SecretStatus write_failure_;
  SecretStatus read_failure_;
};

}  // namespace kestrove
