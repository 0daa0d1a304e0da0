// Announcing services that are ready to be connected.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"

namespace kestrove {

struct ReadyService {
  std::string product;
  std::string vendor;
  bool operator==(const ReadyService&) const = default;
};

// The services at /server/services that are not connected yet and name both
// their product and vendor (a name of only white space is none), in array
// order. The names are the collector's as they are; shown_name
// (base/display_text.h) makes them fit for a text the user reads.
std::vector<ReadyService> ready_services(const nlohmann::json& status);

// "product:vendor" of each, joined with "|".
std::string ready_signature(const std::vector<ReadyService>& services);

// Whether `now` holds a service that was not ready in the status before
// (`before`): news worth a notification. Services that leave the set are no
// news. Before the first status (`before` absent) any ready service is: a
// reminder when the app starts.
bool ready_news(const std::optional<ServiceNames>& before, const std::vector<ReadyService>& now);

// "{P} needs N service(s) connected" or "K projects have services ready to
// connect", P as shown_name shows it.
// `services` must not be empty.
std::string ready_message(const std::vector<ReadyService>& services);

// `text` as an AppleScript string literal in double quotes: a double quote
// and a backslash get a backslash before them; tab, return and line feed are
// written \t, \r and \n; any other control character (C0, DEL, C1), and
// the line and paragraph separators U+2028 and U+2029, become U+FFFD, since
// AppleScript has no escape for them; every other character stands as it is.
std::string applescript_literal(const std::string& text);

// The title of every notification the app posts.
inline constexpr const char* kNotificationTitle = "Kestrove";

// The AppleScript that posts `message` as a notification titled "Kestrove"
// (the macOS notifier runs it with `osascript -e`).
std::string notification_script(const std::string& message);

// The same with any title, quoted like the message.
std::string notification_script(const std::string& title, const std::string& message);

// Notifies when a service is ready that was not in the last status (see
// ready_news), naming all that are ready now, and keeps this status's set for
// the next. A click on the notification opens the setup window. Callable from
// any thread.
void check_ready_services(App& app, const nlohmann::json& status);

}  // namespace kestrove
