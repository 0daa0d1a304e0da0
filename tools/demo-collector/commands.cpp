#include "commands.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include <nlohmann/json.hpp>

#include "catalog.h"
#include "status.h"

namespace kestrove::demo {
namespace {

using nlohmann::json;

constexpr std::string_view kUsage =
    "Usage: kestrove-collector status --json | pair-check | discover <service-id> | "
    "configure <service-id> | run | install | --version";
constexpr std::string_view kHttps = "https://";
constexpr std::string_view kRefusedToken = "bad";

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<json> parse_input(std::string_view input) {
  json value = json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Failure{"The input is not valid JSON."};
  return value;
}

// The dashboard address to save: https only, scheme and host in lower case,
// no trailing slash. Addresses carrying a user name or password are refused
// so that no credential ends up in the saved address.
Result<std::string> normalise_server_url(std::string_view url) {
  url = trim(url);
  if (url.size() < kHttps.size() || lower(url.substr(0, kHttps.size())) != kHttps) {
    return Failure{"The website URL must start with https://."};
  }
  if (std::any_of(url.begin(), url.end(),
                  [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
    return Failure{"The website URL must not contain spaces."};
  }
  std::string_view rest = url.substr(kHttps.size());
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  std::string_view tail = rest.substr(host.size());
  if (host.empty()) return Failure{"The website URL has no host name."};
  if (host.find('@') != std::string_view::npos) {
    return Failure{"The website URL must not contain a user name or password."};
  }
  if (tail.find_first_of("?#") == std::string_view::npos) {
    while (!tail.empty() && tail.back() == '/') tail.remove_suffix(1);
  }
  return std::string(kHttps) + lower(host) + std::string(tail);
}

Result<std::string> pair_check(DemoState& state, std::string_view input) {
  auto request = parse_input(input);
  if (!request) return Failure{request.failure()};
  const json& r = request.value();
  if (!r.is_object() || !r.contains("serverUrl") || !r["serverUrl"].is_string() ||
      !r.contains("token") || !r["token"].is_string()) {
    return Failure{"The pairing details must be a JSON object with the strings serverUrl and token."};
  }
  auto url = normalise_server_url(r["serverUrl"].get_ref<const std::string&>());
  if (!url) return Failure{url.failure()};
  std::string_view token = trim(r["token"].get_ref<const std::string&>());
  if (token.empty()) return Failure{"The collector token is empty."};
  if (token == kRefusedToken) return Failure{"The dashboard refused this collector token."};
  state.server_url = url.value();
  return dump({{"serverUrl", url.value()}});
}

// The service a discover or configure run is about; only once paired.
Result<const Service*> paired_service(const DemoState& state, std::string_view id) {
  if (!state.server_url) return Failure{"Not paired yet."};
  const Service* service = find_service(id);
  if (service == nullptr) return Failure{"The dashboard has no such service."};
  return service;
}

std::string no_saved_token(const Vendor& vendor) {
  return "No saved token for " + vendor.name + ". Paste a token first.";
}

// With a token: the token is tested (only "bad" is refused) and forgotten;
// what is remembered is that the vendor's credential is saved, by name.
Result<std::string> discover(DemoState& state, std::string_view id, std::string_view input) {
  auto service = paired_service(state, id);
  if (!service) return Failure{service.failure()};
  const Vendor& vendor = *service.value()->vendor;
  std::string_view token = trim(input);
  json answer = discovery_json(vendor);
  if (!token.empty()) {
    if (token == kRefusedToken) return Failure{"The token was refused by " + vendor.name + "."};
    state.saved_credentials[vendor.key] = vendor.secret_name;
    answer["secretName"] = vendor.secret_name;
  } else if (!state.saved_credentials.contains(vendor.key)) {
    return Failure{no_saved_token(vendor)};
  }
  return dump(answer);
}

// Reads one optional text member of the configuration document.
Result<std::optional<std::string>> optional_member(const json& document, const char* name) {
  auto it = document.find(name);
  if (it == document.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) {
    return Failure{std::string("The configuration member ") + name + " must be a string or null."};
  }
  return std::optional<std::string>(it->get<std::string>());
}

Result<std::string> configure(DemoState& state, std::string_view id, std::string_view input) {
  auto service = paired_service(state, id);
  if (!service) return Failure{service.failure()};
  auto document = parse_input(input);
  if (!document) return Failure{document.failure()};
  const json& d = document.value();
  if (!d.is_object()) return Failure{"The configuration must be a JSON object."};
  auto named = d.find("serviceId");
  if (named == d.end() || !named->is_string() || named->get_ref<const std::string&>() != id) {
    return Failure{"The configuration is for another service."};
  }
  Mapping mapping;
  for (auto [name, field] : {std::pair{"accountRef", &mapping.account_ref},
                             std::pair{"resourceRef", &mapping.resource_ref},
                             std::pair{"resourceName", &mapping.resource_name},
                             std::pair{"url", &mapping.url}}) {
    auto value = optional_member(d, name);
    if (!value) return Failure{value.failure()};
    *field = std::move(value).value();
  }
  const Vendor& vendor = *service.value()->vendor;
  if (!state.saved_credentials.contains(vendor.key)) return Failure{no_saved_token(vendor)};
  state.mappings[std::string(id)] = std::move(mapping);
  return dump({{"ok", true}});
}

Result<std::string> collect(DemoState& state, const std::string& now) {
  if (!state.server_url) return Failure{"Not paired yet."};
  state.last_success_at = now;
  int connected = static_cast<int>(services().size()) - pending_services(state);
  return "Collected cost data from " + std::to_string(connected) + " of " +
         std::to_string(services().size()) + " services.";
}

}  // namespace

Result<Invocation> parse_arguments(const std::vector<std::string>& args) {
  auto is = [&](std::initializer_list<std::string_view> expected) {
    return std::equal(args.begin(), args.end(), expected.begin(), expected.end());
  };
  if (is({"--version"})) return Invocation{CommandKind::kVersion, {}};
  if (is({"status", "--json"})) return Invocation{CommandKind::kStatus, {}};
  if (is({"pair-check"})) return Invocation{CommandKind::kPairCheck, {}};
  if (is({"run"})) return Invocation{CommandKind::kRun, {}};
  if (is({"install"})) return Invocation{CommandKind::kInstall, {}};
  if (args.size() == 2 && args[0] == "discover") return Invocation{CommandKind::kDiscover, args[1]};
  if (args.size() == 2 && args[0] == "configure") return Invocation{CommandKind::kConfigure, args[1]};
  return Failure{std::string(kUsage)};
}

bool reads_input(CommandKind kind) {
  return kind == CommandKind::kPairCheck || kind == CommandKind::kDiscover ||
         kind == CommandKind::kConfigure;
}

DemoState fresh_state() {
  DemoState state;
  for (const Vendor& vendor : vendors()) {
    if (vendor.starts_saved) state.saved_credentials[vendor.key] = vendor.secret_name;
  }
  return state;
}

Result<std::string> execute(const Invocation& invocation, DemoState& state,
                            std::string_view input, const Context& context) {
  switch (invocation.kind) {
    case CommandKind::kVersion:
      return std::string("kestrove-collector (demo) 0.1.0");
    case CommandKind::kStatus:
      return dump(status_json(state, context.host));
    case CommandKind::kPairCheck:
      return pair_check(state, input);
    case CommandKind::kDiscover:
      return discover(state, invocation.service_id, input);
    case CommandKind::kConfigure:
      return configure(state, invocation.service_id, input);
    case CommandKind::kRun:
      return collect(state, context.now);
    case CommandKind::kInstall:
      state.automatic_collection = true;
      return std::string("Automatic collection is on.");
  }
  return Failure{std::string(kUsage)};
}

}  // namespace kestrove::demo
