#include "status.h"

#include "catalog.h"

namespace kestrove::demo {
namespace {

using nlohmann::json;

const std::string* saved_credential(const DemoState& state, const Service& service) {
  auto it = state.saved_credentials.find(service.vendor->key);
  return it == state.saved_credentials.end() ? nullptr : &it->second;
}

const Mapping* mapping_of(const DemoState& state, const Service& service) {
  auto it = state.mappings.find(service.id);
  return it == state.mappings.end() ? nullptr : &it->second;
}

// The short text shown after the ✓: the chosen project, else the account.
std::string label_of(const Mapping& mapping) {
  if (mapping.resource_name && !mapping.resource_name->empty()) return *mapping.resource_name;
  if (mapping.account_ref && !mapping.account_ref->empty()) return *mapping.account_ref;
  return "Connected";
}

json service_json(const DemoState& state, const Service& service) {
  const Mapping* mapping = mapping_of(state, service);
  json record = {{"id", service.id},
                 {"product", {{"id", service.product_id}, {"name", service.product_name}}},
                 {"vendorName", service.vendor->name},
                 {"connector", service.connector},
                 {"tokenUrl", service.vendor->token_url},
                 {"mappingComplete", mapping != nullptr}};
  if (const std::string* credential = saved_credential(state, service)) {
    record["satisfiedBy"] = *credential;
  }
  if (mapping) record["label"] = label_of(*mapping);
  return record;
}

json actions_json(const DemoState& state) {
  json actions = json::array();
  if (int pending = pending_services(state); pending > 0) {
    std::string noun = pending == 1 ? " service" : " services";
    actions.push_back({{"message", "Connect " + std::to_string(pending) + noun + " in project setup"}});
  }
  return actions;
}

}  // namespace

int pending_services(const DemoState& state) {
  int pending = 0;
  for (const Service& service : services()) {
    if (!saved_credential(state, service) || !mapping_of(state, service)) ++pending;
  }
  return pending;
}

json status_json(const DemoState& state, const std::string& host) {
  bool paired = state.server_url.has_value();
  json config = {{"automaticCollection", state.automatic_collection}};
  if (paired) config["serverUrl"] = *state.server_url;
  json status = {{"ok", paired},
                 {"server", {{"collector", host}, {"checked", paired}, {"ok", paired}}},
                 {"config", std::move(config)}};
  if (!paired) return status;

  json records = json::array();
  for (const Service& service : services()) records.push_back(service_json(state, service));
  status["server"]["services"] = std::move(records);
  if (state.last_success_at) status["lastRun"] = {{"lastSuccessAt", *state.last_success_at}};
  if (json actions = actions_json(state); !actions.empty()) status["actions"] = std::move(actions);
  return status;
}

}  // namespace kestrove::demo
