#include "base/text.h"

#include <array>
#include <cstdint>

namespace kestrove {
namespace {

// One step of the UTF-8 decoder: the length of the sequence at `pos` and
// whether it is a well-formed character. An ill-formed sequence reports its
// maximal subpart (at least one byte), the unit that becomes one U+FFFD.
struct Sequence {
  size_t length;
  bool valid;
};

Sequence next_sequence(std::string_view bytes, size_t pos) {
  const auto lead = static_cast<uint8_t>(bytes[pos]);
  if (lead < 0x80) return {1, true};

  size_t needed = 0;
  uint8_t lower = 0x80;
  uint8_t upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;  // no overlong forms
    if (lead == 0xED) upper = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;  // no overlong forms
    if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false};
  }

  size_t length = 1;
  for (size_t seen = 0; seen < needed; ++seen, ++length) {
    if (pos + length >= bytes.size()) return {length, false};
    const auto byte = static_cast<uint8_t>(bytes[pos + length]);
    if (byte < lower || byte > upper) return {length, false};
    lower = 0x80;
    upper = 0xBF;
  }
  return {length, true};
}

// The UTF-8 encodings of every White_Space character. Each begins with a
// byte that cannot continue another sequence, so matching them as byte
// strings at either end of a text never splits a character.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\x09", "\x0A", "\x0B", "\x0C", "\x0D", "\x20",
    "\xC2\x85",                                          // U+0085
    "\xC2\xA0",                                          // U+00A0
    "\xE1\x9A\x80",                                      // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",      // U+2000..
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A",                      // ..U+200A
    "\xE2\x80\xA8", "\xE2\x80\xA9",                      // U+2028, U+2029
    "\xE2\x80\xAF",                                      // U+202F
    "\xE2\x81\x9F",                                      // U+205F
    "\xE3\x80\x80",                                      // U+3000
};

size_t white_space_prefix(std::string_view text) {
  for (std::string_view space : kWhiteSpace) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

size_t white_space_suffix(std::string_view text) {
  for (std::string_view space : kWhiteSpace) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

std::string trim_white_space(std::string_view text) {
  while (size_t n = white_space_prefix(text)) text.remove_prefix(n);
  while (size_t n = white_space_suffix(text)) text.remove_suffix(n);
  return std::string(text);
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string decoded;
  decoded.reserve(bytes.size());
  for (size_t pos = 0; pos < bytes.size();) {
    const Sequence sequence = next_sequence(bytes, pos);
    if (sequence.valid) {
      decoded.append(bytes.substr(pos, sequence.length));
    } else {
      decoded.append("\xEF\xBF\xBD");  // U+FFFD
    }
    pos += sequence.length;
  }
  return decoded;
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t pos = 0; pos < bytes.size();) {
    const Sequence sequence = next_sequence(bytes, pos);
    if (!sequence.valid) return false;
    pos += sequence.length;
  }
  return true;
}

std::string make_valid_utf8(std::string text) {
  if (is_valid_utf8(text)) return text;
  return decode_utf8_lossy(text);
}

std::optional<unsigned> whole_number_within(std::string_view text, unsigned lowest, unsigned highest) {
  if (text.empty()) return std::nullopt;
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > highest) return std::nullopt;
  }
  if (value < lowest) return std::nullopt;
  return static_cast<unsigned>(value);
}

}  // namespace kestrove
