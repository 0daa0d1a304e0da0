#include "collector/status_menu.h"

#include "base/display_text.h"
#include "collector/ready_services.h"
#include "app/app.h"

namespace kestrove {
namespace {

using nlohmann::json;

inline constexpr const char* kNotReachable = "Collector not reachable";
inline constexpr const char* kTrayTitlePrefix = "Kestrove — ";

// A member of `object` of the given JSON type, or nullptr (a member of
// another type counts as absent).
const json* member(const json& object, const char* name, json::value_t type) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  if (it == object.end() || it->type() != type) return nullptr;
  return &*it;
}

const json* string_member(const json& object, const char* name) {
  return member(object, name, json::value_t::string);
}

bool is_true(const json& object, const char* name) {
  const json* value = member(object, name, json::value_t::boolean);
  return value != nullptr && value->get<bool>();
}

MenuEntry status_line(std::string text) {
  std::string id = kStatusLinePrefix + text;
  return {MenuEntry::Kind::kItem, std::move(id), std::move(text), false};
}

MenuEntry action(const char* id, const char* text) { return {MenuEntry::Kind::kItem, id, text, true}; }

MenuEntry separator() { return {MenuEntry::Kind::kSeparator, "", "", true}; }

std::string header_text(const json& status) {
  const char* icon = is_true(status, "ok") ? "●" : "○";
  const json* server = member(status, "server", json::value_t::object);
  const json* collector = server ? string_member(*server, "collector") : nullptr;
  std::optional<std::string> name = collector ? shown_name(collector->get_ref<const std::string&>()) : std::nullopt;
  if (!name) return "○ Not connected";
  return std::string(icon) + " " + *name;
}

std::string service_line(const json& service) {
  const json* satisfied_by = string_member(service, "satisfiedBy");
  const bool complete = satisfied_by != nullptr && is_true(service, "mappingComplete");
  std::string product = "Project";
  if (const json* p = member(service, "product", json::value_t::object)) {
    if (const json* name = string_member(*p, "name")) {
      product = shown_name_or(name->get_ref<const std::string&>(), product);
    }
  }
  std::string connector = "?";
  if (const json* c = string_member(service, "connector")) {
    connector = shown_name_or(c->get_ref<const std::string&>(), connector);
  }
  return std::string(complete ? "✓" : "…") + " " + product + " · " + connector;
}

void append_status_object(const json& status, MenuModel& menu) {
  menu.push_back(status_line(header_text(status)));

  if (const json* last_run = member(status, "lastRun", json::value_t::object)) {
    if (const json* at = string_member(*last_run, "lastSuccessAt")) {
      menu.push_back(status_line("Last run  " + shown_message(at->get_ref<const std::string&>())));
    }
  }

  const json* server = member(status, "server", json::value_t::object);
  if (server != nullptr && is_true(*server, "ok")) {
    if (const json* services = member(*server, "services", json::value_t::array)) {
      menu.push_back(separator());
      for (const json& service : *services) menu.push_back(status_line(service_line(service)));
    }
  }

  if (const json* actions = member(status, "actions", json::value_t::array); actions && !actions->empty()) {
    menu.push_back(separator());
    for (const json& element : *actions) {
      if (const json* message = string_member(element, "message")) {
        menu.push_back(status_line(shown_message(message->get_ref<const std::string&>())));
      }
    }
  }
}

}  // namespace

std::optional<std::string> web_app_address_of(const json& status) {
  if (const json* config = member(status, "config", json::value_t::object)) {
    if (const json* url = string_member(*config, "serverUrl")) return url->get<std::string>();
  }
  return std::nullopt;
}

TrayState tray_state(const StatusResult& result) {
  if (!result.ok()) return {true, std::string(kTrayTitlePrefix) + kNotReachable};
  return {!ready_services(result.value()).empty(), kTrayTitlePrefix + header_text(result.value())};
}

MenuModel status_menu_model(const StatusResult& result, bool web_app_address_set) {
  MenuModel menu;
  if (result.ok()) {
    append_status_object(result.value(), menu);
  } else {
    menu.push_back(status_line(kNotReachable));
    menu.push_back(status_line(shown_message(result.failure())));
  }
  menu.push_back(separator());
  menu.push_back(action(kActionSetup, "Open project setup…"));
  menu.push_back(action(kActionPoll, "Poll now"));
  menu.push_back(action(kActionRefresh, "Refresh status"));
  if (web_app_address_set) menu.push_back(action(kActionOpen, "Open web app"));
  menu.push_back(separator());
  menu.push_back(action(kActionQuit, "Quit"));
  return menu;
}

void build_status_menu(App& app, const StatusResult& result) {
  if (result.ok()) {
    app.web_app_address.set(web_app_address_of(result.value()));
    check_ready_services(app, result.value());
  }
  // The address is read again under its lock: a concurrent build may have
  // changed it since, and the menu shows the state at this moment.
  const bool address_set = app.web_app_address.get().has_value();
  app.desktop.set_tray_menu(kTrayIconId, status_menu_model(result, address_set));
  app.desktop.set_tray_state(kTrayIconId, tray_state(result));
}

void show_busy_menu(App& app, const std::string& text) {
  app.desktop.set_tray_menu(kTrayIconId, {status_line(text), separator(), action(kActionQuit, "Quit")});
}

}  // namespace kestrove
