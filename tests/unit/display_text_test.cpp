#include "base/display_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrove {
namespace {

struct DisplayCase {
  std::string text;
  size_t limit;
  std::string expected;
};

TEST(DisplayText, KeepsTextsWithinTheLimitAndCutsLongerOnesAtACharacter) {
  const std::vector<DisplayCase> cases = {
      {"", 8, ""},
      {"12345678", 8, "12345678"},                     // exactly the limit: unchanged
      {"123456789", 8, "12345\u2026"},                 // 5 bytes and the 3 of "…"
      {"1234\u00e9xyz", 8, "1234\u2026"},              // é would straddle the cut
      {"12\u20ac\u20acxyz", 8, "12\u20ac\u2026"},      // € is 3 bytes
      {"\U0001F600\U0001F600", 6, "\u2026"},           // not even one character fits
      {"line one\nline two", 11, "line one\u2026"},
  };
  for (const DisplayCase& c : cases) {
    EXPECT_EQ(display_text(c.text, c.limit), c.expected) << "text: " << c.text << ", limit " << c.limit;
  }
}

TEST(DisplayText, AFloodOfStandardErrorShrinksToTheDefaultLimit) {
  const std::string flood = "flood:" + std::string(100 * 1000 * 1000, 'y');
  const std::string shown = display_text(flood);
  EXPECT_EQ(shown.size(), kDisplayTextLimit);
  EXPECT_EQ(shown, flood.substr(0, kDisplayTextLimit - 3) + "\u2026");
}

}  // namespace
}  // namespace kestrove
