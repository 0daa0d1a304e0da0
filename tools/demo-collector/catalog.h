// The simulated dashboard: two projects, their services and what each
// vendor's token reveals. Fixed data; nothing here changes at run time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrove::demo {

struct Resource {
  std::string id;
  std::string name;
  std::string url;
};

struct Account {
  std::string id;
  std::string name;
  std::vector<Resource> resources;
};

struct Vendor {
  std::string key;          // key of the vendor's saved credential in the state
  std::string name;         // display name, also used in messages
  std::string secret_name;  // credential name the app saves the token under
  std::string token_url;    // the vendor's page for creating tokens
  std::string identity;     // whom the demo's tokens belong to
  std::vector<Account> accounts;
  bool starts_saved = false;  // a token counts as saved from the start
};

struct Service {
  std::string id;
  std::string product_id;
  std::string product_name;
  std::string connector;
  const Vendor* vendor;
};

const std::vector<Vendor>& vendors();

// Every service of every project, in display order.
const std::vector<Service>& services();

// nullptr when the dashboard has no service with this id.
const Service* find_service(std::string_view id);

// What a token of this vendor reveals: identity and accounts with their projects.
nlohmann::json discovery_json(const Vendor& vendor);

}  // namespace kestrove::demo
