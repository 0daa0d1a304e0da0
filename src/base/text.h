// Small text helpers shared by every module.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrove {

// Removes characters with the Unicode White_Space property from both ends of
// a UTF-8 text. Bytes that are not valid UTF-8 are never trimmed.
std::string trim_white_space(std::string_view text);

// Decodes bytes as UTF-8, replacing each invalid sequence (maximal subpart,
// as the WHATWG decoder does) with U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// `text` unchanged when it is valid UTF-8, else decode_utf8_lossy(text).
std::string make_valid_utf8(std::string text);

// The number `text` writes in decimal digits only (no sign, no spaces) when
// it lies from `lowest` to `highest`; nothing otherwise.
std::optional<unsigned> whole_number_within(std::string_view text, unsigned lowest, unsigned highest);

}  // namespace kestrove
