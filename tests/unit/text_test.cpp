#include "base/text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/result.h"

namespace kestrove {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(TrimWhiteSpace, RemovesEveryWhiteSpaceCharacterFromBothEnds) {
  const std::vector<TextCase> cases = {
      {"", ""},
      {"plain", "plain"},
      {"  two spaces\n", "two spaces"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"inner  space\tkept", "inner  space\tkept"},
      {"\xC2\x85" "nel\xC2\xA0", "nel"},                           // U+0085, U+00A0
      {"\xE1\x9A\x80ogham", "ogham"},                               // U+1680
      {"\xE2\x80\x80" "a\xE2\x80\x8A", "a"},                        // U+2000, U+200A
      {"\xE2\x80\xA8" "b\xE2\x80\xA9", "b"},                        // U+2028, U+2029
      {"\xE2\x80\xAF" "c\xE2\x81\x9F\xE3\x80\x80", "c"},            // U+202F, U+205F, U+3000
      {" \xE3\x80\x80 \xC2\xA0", ""},                               // white space only
      // Not White_Space: zero width space U+200B, BOM U+FEFF, U+180E.
      {"\xE2\x80\x8Bz\xEF\xBB\xBF", "\xE2\x80\x8Bz\xEF\xBB\xBF"},
      {"\xE1\xA0\x8Ez", "\xE1\xA0\x8Ez"},
      // Invalid bytes stay, and stop the trimming.
      {" \xFF \xFE ", "\xFF \xFE"},
      {"\x80\x20", "\x80"},
      // A lone lead byte before white space is its own (invalid) unit.
      {"x\xE2\xE2\x80\x80", "x\xE2"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(trim_white_space(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(DecodeUtf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  const std::vector<TextCase> cases = {
      {"", ""},
      {"ascii", "ascii"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\x80\xBF", R + R},                           // stray continuation bytes, one each
      {"\xC0\xAF", R + R},                           // overlong lead is invalid on its own
      {"\xE0\x80\xAF", R + R + R},                   // E0 needs A0..BF next
      {"\xED\xA0\x80", R + R + R},                   // surrogate U+D800
      {"\xF4\x90\x80\x80", R + R + R + R},           // above U+10FFFF
      {"\xF5\x80", R + R},
      {"\xE2\x82" "x", R + "x"},                     // truncated sequence: one replacement
      {"\xF0\x9F\x98", R},                           // truncated at the end
      {"\xF0\x9F\x98" "\xF0\x9F\x98\x80", R + "\xF0\x9F\x98\x80"},
      {"\xE2\x82\xC3\xA9", R + "\xC3\xA9"},
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("/usr/local/bin/kestrove-collector"));
  EXPECT_TRUE(is_valid_utf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"));
  for (const char* bad : {"\xFF", "a\x80", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                          "\xE2\x82" "x"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
}

// Failure texts reach the menu, notifications and the page, which all need
// UTF-8: whatever a failure is made of, its text is UTF-8, and a valid text
// stays exactly as it was.
TEST(FailureText, IsAlwaysUtf8) {
  const std::vector<TextCase> cases = {
      {"unreadable collector response: ... last read: '\xFF'",
       "unreadable collector response: ... last read: '\xEF\xBF\xBD'"},
      {"\xC3\x28 and \xE2\x82", "\xEF\xBF\xBD( and \xEF\xBF\xBD"},
      {"caf\xC3\xA9 \xE2\x80\x94 set KESTROVE_COLLECTOR_BIN", "caf\xC3\xA9 \xE2\x80\x94 set KESTROVE_COLLECTOR_BIN"},
      {"", ""},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(Failure{c.input}.text, c.expected) << c.input;
    EXPECT_EQ(Result<int>(Failure{c.input}).failure(), c.expected) << c.input;
    EXPECT_EQ(Status(Failure{c.input}).failure(), c.expected) << c.input;
    EXPECT_EQ(make_valid_utf8(c.input), c.expected) << c.input;
  }
}

}  // namespace
}  // namespace kestrove
