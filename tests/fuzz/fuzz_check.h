// What the fuzz targets share: a check that stops the run with the failed
// condition (libFuzzer then saves the input), and a few facts about UTF-8
// worked out independently of src/base/text.cpp, to compare against it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Aborts with the condition and its place when `condition` is false.
#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)

// For the checks' own reference code: it is not what is fuzzed, so it gets
// no coverage feedback, nor its cost (a traced comparison on every byte).
#define FUZZ_REFERENCE __attribute__((no_sanitize("coverage")))

namespace kestrove::fuzz {

// Calls `visit` with each code point of `bytes` and answers whether it is
// well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF); stops at the first fault. Decodes first and judges the
// value afterwards, unlike the core's decoder, which bounds each byte as it
// goes.
template <typename Visit>
FUZZ_REFERENCE bool decode(std::string_view bytes, Visit&& visit) {
  for (size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<uint8_t>(bytes[i]);
    size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      length = 1, cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, cp = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<uint8_t>(bytes[i + k]);
      if ((byte & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (byte & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    visit(cp);
    i += length;
  }
  return true;
}

// The code points of `bytes` when it is well-formed UTF-8, else nullopt.
FUZZ_REFERENCE inline std::optional<std::vector<char32_t>> code_points(std::string_view bytes) {
  std::vector<char32_t> points;
  points.reserve(bytes.size());
  if (!decode(bytes, [&](char32_t cp) { points.push_back(cp); })) return std::nullopt;
  return points;
}

// Whether `bytes` is well-formed UTF-8, without keeping its code points.
FUZZ_REFERENCE inline bool well_formed(std::string_view bytes) {
  return decode(bytes, [](char32_t) {});
}

}  // namespace kestrove::fuzz
