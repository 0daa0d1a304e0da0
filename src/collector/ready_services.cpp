#include "collector/ready_services.h"

#include <algorithm>
#include <set>

#include "base/display_text.h"

namespace kestrove {

using nlohmann::json;

namespace {

// U+FFFD, shown in place of a character a script literal cannot hold.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

bool is_connected(const json& service) {
  auto satisfied = service.find("satisfiedBy");
  auto complete = service.find("mappingComplete");
  return satisfied != service.end() && satisfied->is_string() && complete != service.end() &&
         complete->is_boolean() && complete->get<bool>();
}

// Appends code point `cp` as UTF-8.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Characters an AppleScript string literal can hold: all but the control
// characters (C0, DEL, C1) and the line and paragraph separators. Of those,
// only tab, return and line feed have an escape of their own.
bool is_printable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
  if (cp == 0x2028 || cp == 0x2029) return false;
  return true;
}

// Decodes one UTF-8 sequence at `i`; invalid bytes decode as themselves (they
// cannot occur in a text that came from JSON).
char32_t next_code_point(const std::string& s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (i + length > s.size()) length = 1;
  char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += length;
  return cp;
}

}  // namespace

std::string applescript_literal(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = next_code_point(text, i);
    switch (cp) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      default: break;
    }
    // These five are AppleScript's only escapes. Any other control
    // character, NUL (which no argument can carry) and the separators are
    // replaced, never passed raw: the script must compile, or the
    // notification is lost without a word.
    append_utf8(out, is_printable(cp) ? cp : kReplacementCharacter);
  }
  out += "\"";
  return out;
}

std::vector<ReadyService> ready_services(const json& status) {
  std::vector<ReadyService> ready;
  const json::json_pointer pointer("/server/services");
  if (!status.is_object() || !status.contains(pointer)) return ready;
  const json& services = status.at(pointer);
  if (!services.is_array()) return ready;
  for (const json& service : services) {
    if (!service.is_object() || is_connected(service)) continue;
    auto product = service.find("product");
    if (product == service.end() || !product->is_object()) continue;
    auto name = product->find("name");
    auto vendor = service.find("vendorName");
    if (name == product->end() || !name->is_string() || vendor == service.end() || !vendor->is_string()) continue;
    // A name of nothing but white space is no name.
    if (!shown_name(name->get_ref<const std::string&>()) || !shown_name(vendor->get_ref<const std::string&>())) {
      continue;
    }
    ready.push_back({name->get<std::string>(), vendor->get<std::string>()});
  }
  return ready;
}

std::string ready_signature(const std::vector<ReadyService>& services) {
  std::string signature;
  for (size_t i = 0; i < services.size(); ++i) {
    if (i > 0) signature += "|";
    signature += services[i].product + ":" + services[i].vendor;
  }
  return signature;
}

// Ready services always have a name (ready_services leaves out a blank one).
std::string notice_name(const std::string& name) { return shown_name_or(name, name); }

std::string ready_message(const std::vector<ReadyService>& services) {
  std::set<std::string> products;
  for (const ReadyService& service : services) products.insert(service.product);
  if (products.size() >= 2) return std::to_string(products.size()) + " projects have services ready to connect";
  const size_t n = services.size();
  return notice_name(services.front().product) + " needs " + std::to_string(n) +
         (n == 1 ? " service" : " services") + " connected";
}

std::string ready_news_message(const std::vector<ReadyService>& fresh) {
  // Three by name at most: the notification lists of some desktops show a
  // body of two lines or less.
  constexpr size_t kNamed = 3;
  bool one_project = true;
  for (const ReadyService& service : fresh) one_project = one_project && service.product == fresh.front().product;
  std::vector<std::string> items;
  for (size_t i = 0; i < fresh.size() && i < kNamed; ++i) {
    items.push_back(one_project ? notice_name(fresh[i].vendor)
                                : notice_name(fresh[i].vendor) + " in " + notice_name(fresh[i].product));
  }
  if (fresh.size() > kNamed) items.push_back(std::to_string(fresh.size() - kNamed) + " more");
  std::string list;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) list += i + 1 == items.size() ? " and " : ", ";
    list += items[i];
  }
  if (one_project) list += " in " + notice_name(fresh.front().product);
  return list + (fresh.size() == 1 ? " is" : " are") + " ready to connect";
}

ReadyNotice next_ready_notice(ReadyServicesMemory& memory, const std::vector<ReadyService>& now) {
  ServiceNames names;
  std::vector<ReadyService> fresh;  // ready now, not in the last status; each once, in order
  for (const ReadyService& service : now) {
    const bool first = names.insert({service.product, service.vendor}).second;
    if (first && (!memory.last || !memory.last->contains({service.product, service.vendor}))) {
      fresh.push_back(service);
    }
  }
  const bool reminder = !memory.last.has_value();
  ReadyNotice notice;
  if (!fresh.empty()) {
    notice = {ReadyNotice::Action::kPost, reminder ? ready_message(now) : ready_news_message(fresh)};
    memory.told.clear();
    for (const ReadyService& service : reminder ? now : fresh) memory.told.insert({service.product, service.vendor});
  } else if (!std::includes(names.begin(), names.end(), memory.told.begin(), memory.told.end())) {
    notice.action = ReadyNotice::Action::kWithdraw;
    memory.told.clear();
  }
  memory.last = std::move(names);
  return notice;
}

std::string notification_script(const std::string& message) { return notification_script(kNotificationTitle, message); }

std::string notification_script(const std::string& title, const std::string& message) {
  return "display notification " + applescript_literal(message) + " with title " + applescript_literal(title);
}

void check_ready_services(App& app, const json& status) {
  const std::vector<ReadyService> ready = ready_services(status);
  // The lock is held until the notification is handed over, so the desktop
  // gets the steps of two rebuilds in the order they were decided.
  app.ready_services.with_lock([&](std::optional<ReadyServicesMemory>& memory) {
    if (!memory) memory.emplace();
    const ReadyNotice notice = next_ready_notice(*memory, ready);
    if (notice.action == ReadyNotice::Action::kWithdraw) {
      app.desktop.withdraw_notification(NotificationSlot::kReadyServices);
    } else if (notice.action == ReadyNotice::Action::kPost) {
      // A click on the notification opens the setup window, where the
      // services are connected.
      app.desktop.notify_in_place(NotificationSlot::kReadyServices, kNotificationTitle, notice.message,
                                  [&app] { app.desktop.show_setup_window(); });
    }
  });
}

void remind_ready_services(App& app) {
  app.ready_services.with_lock([](std::optional<ReadyServicesMemory>& memory) {
    if (memory) memory->last.reset();
  });
}

}  // namespace kestrove
