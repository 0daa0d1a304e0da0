#include "base/display_text.h"

#include "base/text.h"

namespace kestrove {
namespace {

constexpr std::string_view kReplacement = "\uFFFD";
constexpr std::string_view kFirstStrongIsolate = "\u2068";
constexpr std::string_view kPopIsolate = "\u2069";

// The length of the UTF-8 sequence that `lead` begins (the text is valid).
size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// C0 (NUL included), DEL and C1, as their UTF-8 bytes.
bool is_control(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return lead < 0x20 || lead == 0x7F;
  return character.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) <= 0x9F;
}

// U+2066 LRI, U+2067 RLI, U+2068 FSI.
bool opens_isolate(std::string_view character) {
  return character == "\u2066" || character == "\u2067" || character == kFirstStrongIsolate;
}

}  // namespace

std::string display_text(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  constexpr std::string_view kEllipsis = "\u2026";
  size_t keep = limit - kEllipsis.size();
  // Back off over continuation bytes to the start of a character.
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  std::string shown(text.substr(0, keep));
  shown += kEllipsis;
  return shown;
}

}  // namespace kestrove

namespace kestrove {

std::optional<std::string> shown_name(std::string_view name) {
  const std::string text = trim_white_space(decode_utf8_lossy(name));
  if (text.empty()) return std::nullopt;

  std::string shown(kFirstStrongIsolate);
  size_t characters = 0;
  size_t open_isolates = 0;
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = sequence_length(static_cast<unsigned char>(text[pos]));
    const std::string_view character = std::string_view(text).substr(pos, length);
    pos += length;
    if (++characters == kShownNameLimit && pos < text.size()) {
      shown += "\u2026";
      break;
    }
    if (is_control(character)) {
      shown += kReplacement;
    } else if (opens_isolate(character)) {
      ++open_isolates;
      shown += character;
    } else if (character == kPopIsolate) {
      if (open_isolates == 0) {
        shown += kReplacement;
      } else {
        --open_isolates;
        shown += character;
      }
    } else {
      shown += character;
    }
  }
  for (; open_isolates > 0; --open_isolates) shown += kPopIsolate;
  shown += kPopIsolate;
  return shown;
}

std::string shown_name_or(std::string_view name, std::string_view fallback) {
  std::optional<std::string> shown = shown_name(name);
  return shown ? std::move(*shown) : std::string(fallback);
}

std::string shown_message(std::string_view message) {
  const std::string text = decode_utf8_lossy(message);
  std::string shown;
  shown.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = sequence_length(static_cast<unsigned char>(text[pos]));
    const std::string_view character = std::string_view(text).substr(pos, length);
    pos += length;
    if (is_control(character) && character != "\n" && character != "\t") {
      shown += kReplacement;
    } else {
      shown += character;
    }
  }
  return shown;
}

}  // namespace kestrove
