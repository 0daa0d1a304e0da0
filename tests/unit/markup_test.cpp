#include "base/markup.h"

#include <string>

#include <gtest/gtest.h>

namespace kestrove {
namespace {

TEST(EscapeMarkup, WritesMarkupCharactersAsEntities) {
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"", ""},
      {"Atlas needs 1 service connected", "Atlas needs 1 service connected"},
      {"R&D needs 2 services connected", "R&amp;D needs 2 services connected"},
      {"<a href=\"https://x.example\">go</a>", "&lt;a href=&quot;https://x.example&quot;&gt;go&lt;/a&gt;"},
      {"Bob's <b>", "Bob&#39;s &lt;b&gt;"},
      {"&amp;", "&amp;amp;"},  // an entity already written is escaped again: shown as typed
      {"Café · 東京 ✓\n", "Café · 東京 ✓\n"},
      {std::string("a\0b\xff", 4), std::string("a\0b\xff", 4)},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_markup(c.text), c.escaped) << c.text;
}

}  // namespace
}  // namespace kestrove
