#include "desktop/status_item.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrove {
namespace {

// The icon name itself follows the attention state (hosts that redraw only
// on a new icon name see it), the status says the same, and the tooltip is
// the title and nothing else.
TEST(StatusItem, TheIconNameFollowsTheAttentionState) {
  EXPECT_EQ(status_item_look({false, "Kestrove — ● studio"}),
            (StatusItemLook{"kestrove-tray-symbolic", "Active", "Kestrove — ● studio"}));
  EXPECT_EQ(status_item_look({true, "Kestrove — Collector not reachable"}),
            (StatusItemLook{"kestrove-tray-attention-symbolic", "NeedsAttention",
                            "Kestrove — Collector not reachable"}));
}

TEST(StatusItem, TheTitleIsValidUtf8AndBounded) {
  EXPECT_EQ(status_item_look({false, "bad \xff byte"}).title, "bad \xEF\xBF\xBD byte");
  const std::string title = status_item_look({true, std::string(100000, 'x')}).title;
  EXPECT_LE(title.size(), kStatusTitleLimit);
  EXPECT_EQ(title.rfind("xxxx", 0), 0u);
}

}  // namespace
}  // namespace kestrove
