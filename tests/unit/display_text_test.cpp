#include "base/display_text.h"

#include <optional>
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

// A name as the collector sends it, and as a menu line or a notification
// shows it: inside directional isolates (written here as FSI and PDI).
TEST(ShownName, CleansBoundsAndIsolatesEachName) {
  const std::string fsi = "\u2068";
  const std::string pdi = "\u2069";
  const std::string long_name(500, 'x');
  auto repeat = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  const std::string rtl = "\u05D0\u05D8\u05DC\u05E1";  // Hebrew letters
  struct Case {
    std::string name;
    std::string raw;
    std::optional<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"plain", "Atlas", fsi + "Atlas" + pdi},
      {"trimmed", " \t Atlas\u3000\n", fsi + "Atlas" + pdi},
      {"empty", "", std::nullopt},
      {"only white space", " \t\n\u00a0\u2003", std::nullopt},
      {"NUL keeps what follows", std::string("At\0las", 6), fsi + "At\uFFFDlas" + pdi},
      {"C0, DEL and C1", "a\x01" "b\x1b[31mc\x7f" "d\u0085e\u009f", fsi + "a\uFFFDb\uFFFD[31mc\uFFFDd\uFFFDe\uFFFD" + pdi},
      {"inner line break", "two\nlines", fsi + "two\uFFFDlines" + pdi},
      {"64 characters stay whole", std::string(64, 'x'), fsi + std::string(64, 'x') + pdi},
      {"65 are cut to 64 with the ellipsis", std::string(65, 'x'), fsi + std::string(63, 'x') + "\u2026" + pdi},
      {"500 are cut too", long_name, fsi + std::string(63, 'x') + "\u2026" + pdi},
      {"characters, not bytes", std::string(30, 'x') + repeat("\u00e9", 40),
       fsi + std::string(30, 'x') + repeat("\u00e9", 33) + "\u2026" + pdi},
      {"right to left", rtl, fsi + rtl + pdi},
      {"a stray closing isolate cannot end the wrapping", "a\u2069b", fsi + "a\uFFFDb" + pdi},
      {"an isolate left open is closed", "a\u2067" + rtl, fsi + "a\u2067" + rtl + pdi + pdi},
      {"balanced isolates stay", "a\u2066b\u2069c", fsi + "a\u2066b\u2069c" + pdi},
      {"invalid UTF-8", "a\xff" "b", fsi + "a\uFFFDb" + pdi},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown_name(c.raw), c.shown) << c.name;
    EXPECT_EQ(shown_name_or(c.raw, "Project"), c.shown.value_or("Project")) << c.name;
  }
}

// A failure text or an action's message as a menu line shows it: nothing
// after a control character is lost, line breaks and tabs stay, nothing is
// trimmed or cut.
TEST(ShownMessage, ReplacesControlCharactersAndKeepsTheRest) {
  struct Case {
    std::string name;
    std::string raw;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"plain", "Token rejected.", "Token rejected."},
      {"NUL keeps what follows", std::string("bad\0 token", 10), "bad\uFFFD token"},
      {"an escape sequence", "\x1b[31merror\x1b[0m", "\uFFFD[31merror\uFFFD[0m"},
      {"DEL and C1", "a\x7f" "b\u0085c", "a\uFFFDb\uFFFDc"},
      {"line breaks and tabs stay", "first\n\tsecond", "first\n\tsecond"},
      {"carriage return", "a\r\nb", "a\uFFFD\nb"},
      {"white space kept", "  x  ", "  x  "},
      {"invalid UTF-8", "a\xff" "b", "a\uFFFDb"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(shown_message(c.raw), c.shown) << c.name;
}

}  // namespace
}  // namespace kestrove
