#include "pairing/pairing.h"

#include "base/platform_words.h"
#include "base/text.h"
#include "collector/runner.h"
#include "pairing/config_file.h"
#include "pairing/install.h"
#include "pairing/keychain.h"
#include "app/app.h"

namespace kestrove {
namespace {

std::string normalise_address(const std::string& typed) {
  std::string address = trim_white_space(typed);
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

// {"serverUrl":...,"token":...} in this order, compact, no final line feed.
std::string pair_request(const std::string& address, const std::string& token) {
  nlohmann::ordered_json request = nlohmann::ordered_json::object();
  request["serverUrl"] = address;
  request["token"] = token;
  // Invalid UTF-8 (which the page cannot send) is replaced, not thrown on.
  return request.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

Result<nlohmann::json> pair_collector(SecretStore& store, const std::string& server_url,
                                      const std::string& token) {
  const std::string address = normalise_address(server_url);
  const std::string secret = trim_white_space(token);
  if (address.empty() || secret.empty()) {
    return Failure{"The website URL and collector token are required."};
  }

  StatusResult answer = run_collector({"pair-check"}, pair_request(address, secret));
  if (!answer.ok()) return answer;
  const nlohmann::json& confirmed = answer.value();
  if (!confirmed.is_object() || !confirmed.contains("serverUrl") || !confirmed["serverUrl"].is_string()) {
    return Failure{"The collector did not return a website URL."};
  }

  if (SecretStatus saved = keychain_write(store, kCollectorTokenService, secret); !saved.ok()) {
    return Failure{std::string(platform_words().collector_token_not_saved) + keychain_error_text(saved)};
  }
  if (Status written = write_config(confirmed["serverUrl"].get<std::string>()); !written.ok()) {
    return Failure{written.failure()};
  }
  if (Status installed = install_collector(); !installed.ok()) return Failure{installed.failure()};
  return run_collector({"status", "--json"});
}

void startup_pairing_check(App& app) {
  // Both checks run whatever the first one answers.
  const bool token_present = collector_token_present(app.secrets);
  const bool configured = config_present();
  if (!token_present || !configured) app.desktop.show_setup_window();
}

}  // namespace kestrove
