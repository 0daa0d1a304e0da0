#include "shell/bridge.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "base/process.h"
#include "collector/ready_services.h"
#include "collector/runner.h"
#include "collector/status_menu.h"
#include "pairing/pairing.h"
#include "services/services.h"
#include "app/app.h"
#include "shell/command_args.h"
#include "shell/page_bridge.h"

namespace kestrove {
namespace {

using nlohmann::json;

struct WorkerCommand {
  // Reads the arguments and runs the body; blocks.
  CommandAnswer (*run)(App& app, const CommandArgs& args);
  // Whether a successful answer (a status object) rebuilds the menu first.
  bool rebuilds_menu;
  // Whether a newer call of this command stops the one in flight.
  bool newest_only = false;
};

CommandAnswer collector_status(App&, const CommandArgs&) { return run_collector({"status", "--json"}); }

CommandAnswer pair(App& app, const CommandArgs& args) {
  auto server_url = args.required_text("serverUrl");
  if (!server_url) return Failure{server_url.failure()};
  auto token = args.required_text("token");
  if (!token) return Failure{token.failure()};
  CommandAnswer answer =
      pair_collector(app.secrets, server_url.value(), token.value(), [&app](const std::string& notice) {
        app.desktop.notify(kNotificationTitle, notice, nullptr);
      });
  // The new pairing's status, which the menu is rebuilt from next, tells
  // all that wait, as at start.
  if (answer.ok()) remind_ready_services(app);
  return answer;
}

CommandAnswer discover(App& app, const CommandArgs& args) {
  auto service_id = args.required_text("serviceId");
  if (!service_id) return Failure{service_id.failure()};
  auto token = args.optional_text("token");
  if (!token) return Failure{token.failure()};
  return discover_service(app.secrets, service_id.value(), token.value());
}

CommandAnswer configure(App&, const CommandArgs& args) {
  ServiceBinding binding;
  auto service_id = args.required_text("serviceId");
  if (!service_id) return Failure{service_id.failure()};
  binding.service_id = service_id.value();
  const std::pair<const char*, std::optional<std::string>*> optional_members[] = {
      {"accountRef", &binding.account_ref},
      {"resourceRef", &binding.resource_ref},
      {"resourceName", &binding.resource_name},
      {"url", &binding.url},
  };
  for (const auto& [name, target] : optional_members) {
    auto value = args.optional_text(name);
    if (!value) return Failure{value.failure()};
    *target = value.value();
  }
  return configure_service(binding);
}

// Null when the secret store answers, else what the user should know about
// it before pairing (pairing.h).
CommandAnswer keyring_notice(App& app, const CommandArgs&) {
  std::optional<std::string> notice = current_keyring_notice(app);
  return notice ? json(*notice) : json(nullptr);
}

// Null when the settings file reads or is absent, else what the user should
// know about it before pairing (pairing.h).
CommandAnswer settings_notice(App&, const CommandArgs&) {
  std::optional<std::string> notice = current_settings_notice();
  return notice ? json(*notice) : json(nullptr);
}

const WorkerCommand* find_worker_command(const std::string& name) {
  static const WorkerCommand kCollectorStatus{collector_status, false};
  static const WorkerCommand kPair{pair, true, true};
  static const WorkerCommand kDiscover{discover, false};
  static const WorkerCommand kConfigure{configure, true};
  static const WorkerCommand kKeyringNotice{keyring_notice, false};
  static const WorkerCommand kSettingsNotice{settings_notice, false};
  if (name == "collector_status") return &kCollectorStatus;
  if (name == "pair_collector") return &kPair;
  if (name == "discover_service") return &kDiscover;
  if (name == "configure_service") return &kConfigure;
  if (name == "keyring_notice") return &kKeyringNotice;
  if (name == "settings_notice") return &kSettingsNotice;
  return nullptr;
}

CommandAnswer open_url(App& app, const json& args) {
  auto url = CommandArgs("open_url", args).required_text("url");
  if (!url) return Failure{url.failure()};
  if (!is_secure_web_link(url.value())) return Failure{"Only secure web links can be opened."};
  if (auto error = app.desktop.open_link(url.value())) return Failure{*error};
  return json(nullptr);
}

// The worker thread of one call: body, menu rebuild, then the answer is
// queued for the main thread.
void run_worker_command(App& app, const WorkerCommand& command, const std::string& name, const json& args,
                        const CommandReply& reply, const std::shared_ptr<const RunStop>& stop) {
  ScopedRunStop runs(stop);
  CommandAnswer answer = Failure{""};
  try {
    answer = command.run(app, CommandArgs(name, args));
  } catch (const std::exception& e) {
    answer = Failure{"The " + name + " command failed unexpectedly: " + e.what()};
  } catch (...) {
    answer = Failure{"The " + name + " command failed unexpectedly."};
  }
  // A call that was stopped (its window closed, a newer one took its place)
  // changes nothing more: its answer is not shown in the menu.
  if (current_run_stopped()) answer = Failure{kRunStoppedText};
  // The answer itself, not a copy of it: the value can be large, and it is
  // moved on to the page from here.
  if (answer.ok() && command.rebuilds_menu) build_status_menu(app, answer);
  app.desktop.run_on_main([reply, answer = std::move(answer)]() mutable { reply(std::move(answer)); });
}

}  // namespace

PageCommandHandler page_command_handler(App* const* app) {
  PageCommandHandler handler = [app](const std::string& name, const json& args,
                                     std::function<void(bool, json)> reply) {
    return dispatch_command(**app, name, args, [reply = std::move(reply)](CommandAnswer answer) {
      if (answer.ok()) {
        reply(true, std::move(answer).value());
      } else {
        reply(false, json(answer.failure()));
      }
    });
  };
  if (!page_command_log_wanted(std::getenv(kLogPageCommandsVariable))) return handler;
  return logging_page_commands(std::move(handler), [](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  });
}

bool page_command_log_wanted(const char* value) {
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

std::string page_command_log_line(std::string_view name) {
  constexpr std::size_t kNameLimit = 64;
  std::string line = "page command: ";
  for (std::size_t i = 0; i < name.size() && i < kNameLimit; ++i) {
    const char c = name[i];
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-';
    line += plain ? c : '?';
  }
  return line;
}

PageCommandHandler logging_page_commands(PageCommandHandler handler, std::function<void(const std::string&)> log) {
  return [handler = std::move(handler), log = std::move(log)](const std::string& name, const json& args,
                                                               std::function<void(bool, json)> reply) {
    log(page_command_log_line(name));
    return handler(name, args, std::move(reply));
  };
}

std::string command_not_found_text(const std::string& name) { return "Command " + name + " not found"; }

bool dispatch_command(App& app, const std::string& name, const json& args, CommandReply reply) {
  if (name == "open_url") {
    reply(open_url(app, args));
    return true;
  }
  const WorkerCommand* command = find_worker_command(name);
  if (command == nullptr) return false;
  // The call's runs end with the window it came from (the caller's stop).
  std::shared_ptr<const RunStop> stop = current_run_stop();
  if (command->newest_only) {
    auto own = std::make_shared<RunStop>(stop);
    if (std::optional<std::shared_ptr<RunStop>> older = app.pairing.with_lock([&](auto& current) {
          return std::exchange(current, own);
        })) {
      (*older)->stop();
    }
    stop = own;
  }
  try {
    std::thread(run_worker_command, std::ref(app), std::cref(*command), name, args, reply, stop).detach();
  } catch (const std::system_error& e) {
    reply(Failure{"The " + name + " command could not be started: " + e.what()});
  }
  return true;
}

}  // namespace kestrove
