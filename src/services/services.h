// Connecting a dashboard service to a vendor account: testing a vendor token
// (discovery) and binding the service (configuration).
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace kestrove {

class SecretStore;

// Body of discover_service. Blocks: runs on a command worker.
Result<nlohmann::json> discover_service(SecretStore& store, const std::string& service_id,
                                        const std::optional<std::string>& token);

struct ServiceBinding {
  std::string service_id;
  std::optional<std::string> account_ref = std::nullopt;
  std::optional<std::string> resource_ref = std::nullopt;
  std::optional<std::string> resource_name = std::nullopt;
  std::optional<std::string> url = std::nullopt;
};

// The compact configuration document written to `configure`'s input.
std::string configuration_document(const ServiceBinding& binding);

// Body of configure_service: configure, the first sync `run`, then
// `status --json`. Blocks: runs on a command worker.
Result<nlohmann::json> configure_service(const ServiceBinding& binding);

}  // namespace kestrove
