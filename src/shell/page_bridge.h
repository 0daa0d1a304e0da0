// The setup page's side of the command bridge, shared by every desktop
// backend: where the page is served from, the script injected before the
// page's own, how a call from the page is read, and which pages and links
// are trusted.
//
// Header-only: the Linux setup window's program (kestrove-setup-window)
// takes from the core only what it uses.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_read.h"

namespace kestrove {

// The app's own URI scheme; the page is its only document.
inline constexpr const char* kAppScheme = "kestrove";
inline constexpr const char* kPageUri = "kestrove://app/index.html";
inline constexpr std::string_view kAppOrigin = "kestrove://app/";
inline constexpr std::string_view kPagePath = "/index.html";

// The page-visible name of the script message handler:
// window.webkit.messageHandlers.kestrove on every backend.
inline constexpr const char* kBridgeHandlerName = "kestrove";

// Sent with the page: its own inline script and styles, nothing from outside.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Injected before the page's own script: window.kestroveBridge.invoke(command,
// args) answers a promise that resolves with the command's JSON answer or
// rejects with the failure text itself (WebKit rejects with an Error whose
// message is the text).
inline constexpr const char* kBridgeScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kestrove;
  if (!handler) return;
  const invoke = (command, args) =>
    handler.postMessage({ command: String(command), args: args === undefined ? {} : args })
      .catch((error) => { throw (error && typeof error.message === 'string') ? error.message : String(error); });
  Object.defineProperty(window, 'kestroveBridge', {
    value: Object.freeze({ invoke }), writable: false, enumerable: false, configurable: false,
  });
})();)JS";

// Injected before the page's own script, like the bridge: names the page's
// word set (see base/platform_words.h), so its first paint already uses this
// system's words.
inline std::string platform_script(std::string_view page_words) {
  return "Object.defineProperty(window, 'kestrovePlatform', { value: " + nlohmann::json(page_words).dump() +
         ", writable: false, enumerable: false, configurable: false });";
}

// Answers to calls that never reach the dispatcher.
inline constexpr const char* kForeignPageRefusal = "This page may not call the app.";
inline constexpr const char* kMalformedCall = "The page sent a malformed call.";

// True for any address inside the app's own origin.
inline bool is_app_uri(std::string_view uri) { return uri.starts_with(kAppOrigin); }

// True when `uri` names the page itself (a query or fragment after it is
// allowed): the only document the scheme serves.
inline bool is_page_document(std::string_view uri) {
  if (!is_app_uri(uri)) return false;
  std::string_view path = uri.substr(kAppOrigin.size() - 1);
  path = path.substr(0, path.find_first_of("?#"));
  return path == kPagePath;
}

// A link the app hands to the system browser: https only, exactly as given
// (no trimming, scheme in lower case).
inline bool is_secure_web_link(std::string_view url) { return url.starts_with("https://"); }

// What a web view may do with a navigation: go on showing the app's page,
// hand a link the user followed to the system browser, or refuse.
enum class NavigationDecision { kAllow, kOpenOutside, kRefuse };

// Where a navigation would load: the view's main frame, a frame inside the
// page, or a new window.
enum class NavigationTarget { kMainFrame, kSubframe, kNewWindow };

// The main frame may only show the app's own origin; a secure web link the
// user activated opens in the browser; everything else is refused (frames,
// new windows, other schemes, navigations the page starts by itself).
inline NavigationDecision decide_navigation(std::string_view url, NavigationTarget target, bool user_activated) {
  if (target == NavigationTarget::kMainFrame && is_app_uri(url)) return NavigationDecision::kAllow;
  if (user_activated && is_secure_web_link(url)) return NavigationDecision::kOpenOutside;
  return NavigationDecision::kRefuse;
}

// Handles one call from the page (see shell/bridge.h): answers false when the
// command is unknown; otherwise `reply` is called once, later, on the main
// thread, with ok and the answer (a failure is a JSON string).
using PageCommandHandler = std::function<bool(const std::string& name, const nlohmann::json& args,
                                              std::function<void(bool ok, nlohmann::json answer)> reply)>;

// One call from the page: {"command": text, "args": anything}. Missing args
// read as an empty object; the dispatcher checks their members.
struct PageCall {
  std::string command;
  nlohmann::json args;
};

// Reads a call from the JSON text the web view handed over; nothing when it
// is malformed or nested deeper than kMaxJsonDepth (the page is then answered
// kMalformedCall). Deeper values are dropped while they are read, so no
// structure deep enough to exhaust the stack when copied is ever built.
inline std::optional<PageCall> parse_page_call(std::string_view json_text) {
  bool too_deep = false;
  nlohmann::json call = nlohmann::json::parse(
      json_text,
      [&too_deep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if (!opens_too_deep(depth, event)) return true;
        too_deep = true;
        return false;  // dropped, not built
      },
      /*allow_exceptions=*/false);
  if (too_deep || !call.is_object()) return std::nullopt;
  auto command = call.find("command");
  if (command == call.end() || !command->is_string()) return std::nullopt;
  auto args = call.find("args");
  return PageCall{command->get<std::string>(), args == call.end() ? nlohmann::json::object() : *args};
}

}  // namespace kestrove
