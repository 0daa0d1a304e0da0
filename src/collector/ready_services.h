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

// The name of a project or service as a notification shows it (shown_name:
// cut when long, control characters replaced, inside directional isolates).
// Every name from the collector goes into a notification's text through here.
std::string notice_name(const std::string& name);

// "{P} needs N service(s) connected" or "K projects have services ready to connect":
// all that wait, told at start and after a pairing. `services` must not be empty.
std::string ready_message(const std::vector<ReadyService>& services);

// What became ready, by name: "Skiff in Borealis is ready to connect";
// "Skiff and Corvid in Borealis are …", "Skiff, Corvid and Stratus in
// Borealis are …", "Skiff, Corvid, Stratus and 2 more in Borealis are …";
// across projects each as "{vendor} in {product}": "Skiff in Borealis and
// Corvid in Atlas are …", three at most by name, then "and N more".
// `fresh` must not be empty.
std::string ready_news_message(const std::vector<ReadyService>& fresh);

// What the ready-services notification does after a status.
struct ReadyNotice {
  enum class Action { kNone, kPost, kWithdraw } action = Action::kNone;
  std::string message;  // for kPost
  bool operator==(const ReadyNotice&) const = default;
};

// The notification's next step for the services ready `now`, and `memory`
// brought up to date:
// - the first status after start or after a pairing with any ready: all of
//   them (ready_message), a reminder;
// - a service ready that was not in the last status: what became ready
//   (ready_news_message); services that leave the set are no news;
// - nothing ready any more, or a service it names connected: withdrawn,
//   as it no longer holds;
// - otherwise nothing: the notification on screen stays true.
ReadyNotice next_ready_notice(ReadyServicesMemory& memory, const std::vector<ReadyService>& now);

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

// Posts, replaces or withdraws the one ready-services notification as
// next_ready_notice says. A click on it opens the setup window. Callable from
// any thread.
void check_ready_services(App& app, const nlohmann::json& status);

// After a pairing: the next status is told as at start, in full.
void remind_ready_services(App& app);

}  // namespace kestrove
