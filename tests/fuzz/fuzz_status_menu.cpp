// Collector output, as the status bar reads it: the bytes are read as the
// status object, with the runner's bound on nesting (or, when they are not
// JSON, taken as a failure text) and every pure step between the object and
// what the user sees runs on them: the menu with and without a web app
// address, the remembered address, the ready services, their signature,
// message and notification script.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/display_text.h"
#include "base/json_read.h"
#include "base/text.h"
#include "collector/ready_services.h"
#include "collector/status_menu.h"
#include "fuzz_check.h"

namespace kestrove {
namespace {

using nlohmann::json;

constexpr std::string_view kScriptPrefix = "display notification ";
constexpr std::string_view kScriptSuffix = " with title \"Kestrove\"";

bool is_action(const MenuEntry& entry, const char* id, const char* text) {
  return entry.kind == MenuEntry::Kind::kItem && entry.id == id && entry.text == text && entry.enabled;
}

bool is_separator(const MenuEntry& entry) { return entry.kind == MenuEntry::Kind::kSeparator; }

bool is_status_line(const MenuEntry& entry) {
  return entry.kind == MenuEntry::Kind::kItem && !entry.enabled && entry.id == kStatusLinePrefix + entry.text;
}

// Checks the fixed tail of `menu` and answers how many entries come before it.
size_t head_size(const MenuModel& menu, bool address_set) {
  const size_t tail = address_set ? 7 : 6;
  FUZZ_CHECK(menu.size() > tail);
  size_t i = menu.size() - tail;
  FUZZ_CHECK(is_separator(menu[i++]));
  FUZZ_CHECK(is_action(menu[i++], kActionSetup, "Open project setup…"));
  FUZZ_CHECK(is_action(menu[i++], kActionPoll, "Poll now"));
  FUZZ_CHECK(is_action(menu[i++], kActionRefresh, "Refresh status"));
  if (address_set) FUZZ_CHECK(is_action(menu[i++], kActionOpen, "Open web app"));
  FUZZ_CHECK(is_separator(menu[i++]));
  FUZZ_CHECK(is_action(menu[i++], kActionQuit, "Quit"));
  return menu.size() - tail;
}

// Both menus of one result: the head is made of status lines and
// separators only, and the address flag changes nothing but the `open` item.
MenuModel check_menus(const StatusResult& result) {
  const MenuModel without = status_menu_model(result, false);
  const MenuModel with = status_menu_model(result, true);
  const size_t head = head_size(without, false);
  FUZZ_CHECK(head_size(with, true) == head);
  FUZZ_CHECK(std::equal(without.begin(), without.begin() + static_cast<std::ptrdiff_t>(head), with.begin()));
  FUZZ_CHECK(is_status_line(without.front()));
  for (size_t i = 0; i < head; ++i) FUZZ_CHECK(is_status_line(without[i]) || is_separator(without[i]));
  return without;
}

void check_status_object(const json& status) {
  const MenuModel menu = check_menus(status);
  const std::string& header = menu.front().text;
  const bool ok = status.is_object() && status.contains("ok") && status["ok"] == true;
  FUZZ_CHECK(header.starts_with(ok ? "● " : "○ ") || header == "○ Not connected");
  if (!status.is_object()) FUZZ_CHECK(head_size(menu, false) == 1 && header == "○ Not connected");

  const json::json_pointer url_pointer("/config/serverUrl");
  const bool has_url = status.is_object() && status.contains(url_pointer) && status.at(url_pointer).is_string();
  const auto address = web_app_address_of(status);
  FUZZ_CHECK(address.has_value() == has_url);
  if (has_url) FUZZ_CHECK(*address == status.at(url_pointer).get<std::string>());
}

// The quoted literal read back: escapes undone, nullopt when it is not one
// well-formed literal (an unescaped quote inside, an escape AppleScript does
// not know, ...).
FUZZ_REFERENCE std::optional<std::string> unquote(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  literal = literal.substr(1, literal.size() - 2);
  std::string text;
  for (size_t i = 0; i < literal.size(); ++i) {
    const char c = literal[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++i == literal.size()) return std::nullopt;
    switch (literal[i]) {
      case '"': text += '"'; continue;
      case '\\': text += '\\'; continue;
      case 't': text += '\t'; continue;
      case 'r': text += '\r'; continue;
      case 'n': text += '\n'; continue;
      default: return std::nullopt;
    }
  }
  return text;
}

// `message` as the literal should carry it: tab, return and line feed kept,
// every other control character and the two separators as U+FFFD.
FUZZ_REFERENCE std::string quotable(const std::string& message) {
  std::string text;
  const std::vector<char32_t> points = fuzz::code_points(message).value();
  for (char32_t cp : points) {
    const bool kept = cp == U'\t' || cp == U'\r' || cp == U'\n' ||
                      !(cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029);
    if (!kept) cp = 0xFFFD;
    if (cp < 0x80) {
      text += static_cast<char>(cp);
    } else if (cp < 0x800) {
      text += static_cast<char>(0xC0 | (cp >> 6));
      text += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      text += static_cast<char>(0xE0 | (cp >> 12));
      text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (cp >> 18));
      text += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return text;
}

// The script carries no raw control character, C1 control or line/paragraph
// separator; for a UTF-8 message it is one literal that reads back as the
// message with what AppleScript cannot quote replaced.
void check_script(const std::string& message) {
  const std::string script = notification_script(message);
  FUZZ_CHECK(script.starts_with(kScriptPrefix) && script.ends_with(kScriptSuffix));
  for (size_t i = 0; i < script.size(); ++i) {
    const auto byte = static_cast<uint8_t>(script[i]);
    FUZZ_CHECK(byte >= 0x20 && byte != 0x7F);
    if (byte == 0xC2 && i + 1 < script.size()) FUZZ_CHECK(static_cast<uint8_t>(script[i + 1]) > 0x9F);
  }
  FUZZ_CHECK(script.find("\u2028") == std::string::npos && script.find("\u2029") == std::string::npos);
  const size_t literal_size = script.size() - kScriptPrefix.size() - kScriptSuffix.size();
  const std::string_view literal = std::string_view(script).substr(kScriptPrefix.size(), literal_size);
  const auto read_back = unquote(literal);
  FUZZ_CHECK(read_back.has_value());
  if (fuzz::well_formed(message)) FUZZ_CHECK(*read_back == quotable(message));
}

void check_ready_services(const json& status) {
  const std::vector<ReadyService> ready = ready_services(status);
  const json::json_pointer services_pointer("/server/services");
  if (!ready.empty()) FUZZ_CHECK(ready.size() <= status.at(services_pointer).size());

  size_t expected_length = ready.empty() ? 0 : ready.size() - 1;
  std::set<std::string> products;
  for (const ReadyService& service : ready) {
    FUZZ_CHECK(fuzz::well_formed(service.product) && fuzz::well_formed(service.vendor));
    expected_length += service.product.size() + 1 + service.vendor.size();
    products.insert(service.product);
  }
  FUZZ_CHECK(ready_signature(ready).size() == expected_length);
  if (ready.empty()) return;

  const std::string message = ready_message(ready);
  if (products.size() >= 2) {
    FUZZ_CHECK(message == std::to_string(products.size()) + " projects have services ready to connect");
  } else {
    // The name as it is shown: in isolates, no control character, at most
    // kShownNameLimit characters between them.
    const std::optional<std::string> name = shown_name(ready.front().product);
    FUZZ_CHECK(name.has_value() && name->starts_with("\u2068") && name->ends_with("\u2069"));
    const std::vector<char32_t> points = fuzz::code_points(*name).value();
    FUZZ_CHECK(std::none_of(points.begin(), points.end(),
                            [](char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }));
    const auto marks = static_cast<size_t>(std::count_if(
        points.begin(), points.end(), [](char32_t cp) { return cp >= 0x2066 && cp <= 0x2069; }));
    FUZZ_CHECK(points.size() - marks <= kShownNameLimit);
    FUZZ_CHECK(message.starts_with(*name + " needs " + std::to_string(ready.size()) + " service"));
    FUZZ_CHECK(message.ends_with(ready.size() == 1 ? " service connected" : " services connected"));
  }
  check_script(message);
  // News is one sentence on what became ready, and quotes as any message.
  const std::string news = ready_news_message(ready);
  FUZZ_CHECK(news.ends_with(ready.size() == 1 ? " is ready to connect" : " are ready to connect"));
  check_script(news);
}

}  // namespace
}  // namespace kestrove

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrove;
  const std::string text(reinterpret_cast<const char*>(data), size);

  // Any text may stand as a failure text: it shows below "Collector not reachable".
  const MenuModel failure_menu = check_menus(StatusResult(Failure{text}));
  FUZZ_CHECK(head_size(failure_menu, false) == 2);
  // A failure text is kept UTF-8, character for character, with every control
  // character but tab and line feed shown as U+FFFD.
  FUZZ_CHECK(failure_menu[0].text == "Collector not reachable");
  {
    const std::vector<char32_t> sent = fuzz::code_points(decode_utf8_lossy(text)).value();
    const auto shown = fuzz::code_points(failure_menu[1].text);
    FUZZ_CHECK(shown.has_value() && shown->size() == sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      const bool control = (sent[i] < 0x20 && sent[i] != U'\t' && sent[i] != U'\n') ||
                           (sent[i] >= 0x7F && sent[i] <= 0x9F);
      FUZZ_CHECK((*shown)[i] == (control ? char32_t{0xFFFD} : sent[i]));
    }
  }
  check_script(text);

  // Read as the runner reads the collector's output.
  const StatusResult status = read_json(text);
  if (!status.ok()) return 0;
  check_status_object(status.value());
  check_ready_services(status.value());
  return 0;
}
