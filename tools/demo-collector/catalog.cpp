#include "catalog.h"

namespace kestrove::demo {
namespace {

const Vendor& vendor_with_key(std::string_view key) {
  for (const Vendor& vendor : vendors()) {
    if (vendor.key == key) return vendor;
  }
  return vendors().front();  // not reached: every key below exists
}

}  // namespace

const std::vector<Vendor>& vendors() {
  static const std::vector<Vendor> all = {
      // Two accounts: an organisation with two projects and one with none.
      {"corvid", "Corvid", "KESTROVE_CORVID_TOKEN", "https://platform.corvid.example/api-keys",
       "dana@example.com",
       {{"org_atlas_labs",
         "Atlas Labs",
         {{"proj_web_app", "Web app", "https://platform.corvid.example/org_atlas_labs/proj_web_app"},
          {"proj_batch_jobs", "Batch jobs",
           "https://platform.corvid.example/org_atlas_labs/proj_batch_jobs"}}},
        {"org_personal", "Personal", {}}},
       false},
      // One account with one workspace.
      {"tessera", "Tessera", "KESTROVE_TESSERA_TOKEN",
       "https://console.tessera.example/settings/keys", "dana@example.com",
       {{"org_borealis_research",
         "Borealis Research",
         {{"wrk_default", "Default workspace",
           "https://console.tessera.example/org_borealis_research/wrk_default"}}}},
       false},
      // One team with two projects; its token counts as saved from the start.
      {"skiff", "Skiff", "KESTROVE_SKIFF_TOKEN", "https://skiff.example/account/tokens",
       "dana@example.com",
       {{"team_atlas",
         "Atlas team",
         {{"prj_atlas_site", "atlas-site", "https://skiff.example/team_atlas/atlas-site"},
          {"prj_atlas_docs", "atlas-docs", "https://skiff.example/team_atlas/atlas-docs"}}}},
       true},
  };
  return all;
}

const std::vector<Service>& services() {
  static const std::vector<Service> all = {
      {"svc_atlas_corvid", "prj_atlas", "Atlas", "usage", &vendor_with_key("corvid")},
      {"svc_atlas_skiff", "prj_atlas", "Atlas", "billing", &vendor_with_key("skiff")},
      {"svc_borealis_tessera", "prj_borealis", "Borealis", "usage",
       &vendor_with_key("tessera")},
      {"svc_borealis_corvid", "prj_borealis", "Borealis", "billing", &vendor_with_key("corvid")},
  };
  return all;
}

const Service* find_service(std::string_view id) {
  for (const Service& service : services()) {
    if (service.id == id) return &service;
  }
  return nullptr;
}

nlohmann::json discovery_json(const Vendor& vendor) {
  nlohmann::json accounts = nlohmann::json::array();
  for (const Account& account : vendor.accounts) {
    nlohmann::json resources = nlohmann::json::array();
    for (const Resource& r : account.resources) {
      resources.push_back({{"id", r.id}, {"name", r.name}, {"url", r.url}});
    }
    accounts.push_back({{"id", account.id}, {"name", account.name}, {"resources", resources}});
  }
  return {{"identity", vendor.identity}, {"accounts", std::move(accounts)}};
}

}  // namespace kestrove::demo
