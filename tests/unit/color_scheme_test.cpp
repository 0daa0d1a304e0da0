#include "desktop/color_scheme.h"

#include <gtest/gtest.h>

namespace kestrove {
namespace {

TEST(ColorScheme, DarkOnlyWhenThePortalPrefersItOrTheUserChoseIt) {
  struct Case {
    std::optional<uint32_t> portal;
    bool user_dark;
    bool dark;
  } cases[] = {
      {1, false, true},  {1, true, true},              // prefers dark
      {2, false, false}, {2, true, false},             // prefers light
      {0, false, false}, {0, true, true},              // no preference: the user's own settings
      {3, true, true},   {std::nullopt, false, false},  // unknown, or not a number: no preference
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.portal.value_or(99) << " " << c.user_dark);
    EXPECT_EQ(use_dark_variant(color_scheme_from_portal(c.portal), c.user_dark), c.dark);
  }
}

}  // namespace
}  // namespace kestrove
