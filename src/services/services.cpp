#include "services/services.h"

#include "base/os_error.h"
#include "base/platform_words.h"
#include "base/process.h"
#include "base/text.h"
#include "collector/runner.h"
#include "pairing/keychain.h"

namespace kestrove {
namespace {

using nlohmann::json;

// The token as typed, trimmed; nullopt when nothing is left.
std::optional<std::string> token_to_save(const std::optional<std::string>& token) {
  if (!token) return std::nullopt;
  std::string trimmed = trim_white_space(*token);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

json string_or_null(const std::optional<std::string>& value) {
  return value ? json(*value) : json(nullptr);
}

// The first collection after a configuration: `run` with its input on the
// null device, started directly so that its failure has its own text.
Status first_sync() {
  const ProcessSpec spec = collector_process({"run"}, StdinMode::kNull);
  const ProcessOutcome outcome = run_process(spec);
  if (auto text = ended_text(outcome, spec)) return Failure{std::move(*text)};
  for (int error : {outcome.start_error, outcome.wait_error}) {
    if (error != 0) return Failure{os_error_text(error)};
  }
  if (auto text = overflow_text(outcome)) return Failure{std::move(*text)};
  if (!outcome.succeeded()) {
    return Failure{
        unsuccessful_exit_text(outcome.err, "The connection was saved, but its first sync failed.")};
  }
  return Status::success();
}

}  // namespace

Result<json> discover_service(SecretStore& store, const std::string& service_id,
                              const std::optional<std::string>& token) {
  const std::optional<std::string> token_text = token_to_save(token);
  StatusResult answer = run_collector({"discover", service_id}, token_text);
  if (!answer.ok() || !token_text) return answer;

  const json& discovery = answer.value();
  const auto secret_name = discovery.is_object() ? discovery.find("secretName") : discovery.end();
  if (secret_name == discovery.end() || !secret_name->is_string()) {
    return Failure{"The collector did not name the credential."};
  }
  // Its window closed meanwhile: the token is not saved.
  if (current_run_stopped()) return Failure{kRunStoppedText};
  const SecretStatus saved = keychain_write(store, secret_name->get<std::string>(), *token_text);
  if (!saved.ok()) {
    return Failure{save_failure_text(platform_words().token_not_saved, saved)};
  }
  return answer;
}

std::string configuration_document(const ServiceBinding& binding) {
  // json objects keep their members in ascending byte order of the names.
  const json document = {
      {"accountRef", string_or_null(binding.account_ref)},
      {"resourceName", string_or_null(binding.resource_name)},
      {"resourceRef", string_or_null(binding.resource_ref)},
      {"serviceId", binding.service_id},
      {"url", string_or_null(binding.url)},
  };
  // Bytes that are not UTF-8 are replaced rather than allowed to throw.
  return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<json> configure_service(const ServiceBinding& binding) {
  StatusResult configured =
      run_collector({"configure", binding.service_id}, configuration_document(binding));
  if (!configured.ok()) return configured;
  if (Status synced = first_sync(); !synced.ok()) return Failure{synced.failure()};
  return run_collector({"status", "--json"});
}

}  // namespace kestrove
