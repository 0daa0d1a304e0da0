// Announcing services that are ready to be connected.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrove {

struct App;

struct ReadyService {
  std::string product;
  std::string vendor;
  bool operator==(const ReadyService&) const = default;
};

// The services at /server/services that are not connected yet and name both
// their product and vendor, in array order.
std::vector<ReadyService> ready_services(const nlohmann::json& status);

// "product:vendor" of each, joined with "|".
std::string ready_signature(const std::vector<ReadyService>& services);

// "{P} needs N service(s) connected" or "K projects have services ready to connect".
// `services` must not be empty.
std::string ready_message(const std::vector<ReadyService>& services);

// The AppleScript that posts `message` as a notification titled "Kestrove"
// (the macOS notifier runs it with `osascript -e`).
std::string notification_script(const std::string& message);

// The same with any title, quoted like the message.
std::string notification_script(const std::string& title, const std::string& message);

// Notifies when the set of ready services differs from the one announced
// last; forgets the last set when none is ready. A click on the notification
// opens the setup window. Callable from any thread.
void check_ready_services(App& app, const nlohmann::json& status);

}  // namespace kestrove
