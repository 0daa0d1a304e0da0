// What travels between the page, the app and the collector as text: raw
// bytes through the UTF-8 helpers and the shortening of shown texts, arbitrary texts through the configuration
// document, and JSON values read as the runner reads them (nesting bounded)
// through the compact, pretty and ASCII dumps with invalid UTF-8 replaced.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/display_text.h"
#include "base/json_read.h"
#include "base/text.h"
#include "fuzz_check.h"
#include "services/services.h"

namespace kestrove {
namespace {

using nlohmann::json;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

FUZZ_REFERENCE bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

FUZZ_REFERENCE size_t utf8_length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Trimming worked out on code points, for a well-formed text.
FUZZ_REFERENCE std::string reference_trim(std::string_view text, const std::vector<char32_t>& points) {
  size_t first = 0;
  size_t last = points.size();
  size_t begin = 0;
  size_t end = text.size();
  while (first < last && is_white_space(points[first])) begin += utf8_length(points[first++]);
  while (last > first && is_white_space(points[last - 1])) end -= utf8_length(points[--last]);
  return std::string(text.substr(begin, end - begin));
}

void check_text_helpers(std::string_view bytes) {
  const auto points = fuzz::code_points(bytes);
  FUZZ_CHECK(is_valid_utf8(bytes) == points.has_value());

  const std::string decoded = decode_utf8_lossy(bytes);
  FUZZ_CHECK(fuzz::well_formed(decoded));
  FUZZ_CHECK(decode_utf8_lossy(decoded) == decoded);
  FUZZ_CHECK(decoded.size() <= 3 * bytes.size());
  if (points) FUZZ_CHECK(decoded == bytes);
  else FUZZ_CHECK(decoded.find(kReplacement) != std::string::npos);

  const std::string trimmed = trim_white_space(bytes);
  FUZZ_CHECK(trim_white_space(trimmed) == trimmed);
  FUZZ_CHECK(bytes.find(trimmed) != std::string_view::npos);
  if (points) FUZZ_CHECK(trimmed == reference_trim(bytes, *points));
  // Trimming never splits a character, so it keeps a text's validity.
  FUZZ_CHECK(is_valid_utf8(trimmed) == is_valid_utf8(bytes));
  const std::string decoded_trimmed = trim_white_space(decoded);
  FUZZ_CHECK(fuzz::well_formed(decoded_trimmed));
}

// A menu line as the desktop shows it: within the limit, the text itself or
// its beginning and "…", and still UTF-8 when the text was.
void check_display_text(std::string_view text) {
  const size_t limit = 3 + text.size() / 2;
  const std::string shown = display_text(text, limit);
  FUZZ_CHECK(shown.size() <= limit);
  if (fuzz::well_formed(text)) FUZZ_CHECK(fuzz::well_formed(shown));
  if (text.size() <= limit) {
    FUZZ_CHECK(shown == text);
  } else {
    FUZZ_CHECK(shown.ends_with("\u2026") && text.starts_with(std::string_view(shown).substr(0, shown.size() - 3)));
  }
}

// A text as the JSON writer leaves it: unchanged when it is UTF-8, else
// some well-formed text in its place.
void check_written_text(const std::string& original, const json& written) {
  FUZZ_CHECK(written.is_string());
  const std::string& text = written.get_ref<const std::string&>();
  FUZZ_CHECK(fuzz::well_formed(text));
  if (fuzz::well_formed(original)) FUZZ_CHECK(text == original);
}

void check_configuration_document(FuzzedDataProvider& provider) {
  ServiceBinding binding;
  binding.service_id = provider.ConsumeRandomLengthString(256);
  std::optional<std::string>* members[] = {&binding.account_ref, &binding.resource_ref, &binding.resource_name,
                                           &binding.url};
  for (std::optional<std::string>* member : members) {
    if (provider.ConsumeBool()) *member = provider.ConsumeRandomLengthString(256);
  }

  const std::string document = configuration_document(binding);
  FUZZ_CHECK(document.find('\n') == std::string::npos);
  const json read = json::parse(document, nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(read.is_object() && read.size() == 5 && read.contains("serviceId"));
  check_written_text(binding.service_id, read["serviceId"]);
  const std::pair<const char*, const std::optional<std::string>*> optional_members[] = {
      {"accountRef", &binding.account_ref},
      {"resourceRef", &binding.resource_ref},
      {"resourceName", &binding.resource_name},
      {"url", &binding.url},
  };
  for (const auto& [name, value] : optional_members) {
    FUZZ_CHECK(read.contains(name));
    if (*value) check_written_text(**value, read[name]);
    else FUZZ_CHECK(read[name].is_null());
  }
}

// The dumps the app makes of values it read from the collector read back as
// the same values, the copies the page's answer may go through too.
void check_dumps(std::string_view bytes) {
  const Result<json> read = read_json(bytes);
  if (!read.ok()) return;
  const json copy = read.value();
  const json& value = copy;
  const auto replace = json::error_handler_t::replace;
  const std::string compact = value.dump(-1, ' ', false, replace);
  const std::string pretty = value.dump(2, ' ', false, replace);
  const std::string ascii = value.dump(-1, ' ', true, replace);
  for (const std::string* text : {&compact, &pretty, &ascii}) {
    FUZZ_CHECK(fuzz::well_formed(*text));
    FUZZ_CHECK(json::parse(*text, nullptr, false) == value);
  }
  for (char c : ascii) FUZZ_CHECK(static_cast<uint8_t>(c) < 0x80);
}

}  // namespace
}  // namespace kestrove

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrove;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_text_helpers(bytes);
  check_display_text(bytes);
  check_display_text(decode_utf8_lossy(bytes));
  check_dumps(bytes);
  const std::string raw(bytes);
  check_written_text(raw, json::parse(json(raw).dump(-1, ' ', false, json::error_handler_t::replace), nullptr, false));
  FuzzedDataProvider provider(data, size);
  check_configuration_document(provider);
  return 0;
}
