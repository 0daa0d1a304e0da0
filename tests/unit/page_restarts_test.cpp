#include "desktop/page_restarts.h"

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

namespace kestrove {
namespace {

using std::chrono::seconds;

struct Case {
  const char* name;
  std::vector<int> ends_at;       // seconds from an arbitrary start
  std::vector<bool> reloads;  // the answer to each end
};

TEST(PageRestarts, ReloadsUntilThreeEndsFallWithinAMinute) {
  const Case cases[] = {
      {"one end reloads", {0}, {true}},
      {"the third end in a minute gives up", {0, 10, 20}, {true, true, false}},
      {"ends a minute apart all reload", {0, 61, 122, 183}, {true, true, true, true}},
      {"exactly a minute still counts together", {0, 30, 60}, {true, true, false}},
      {"an old end drops out of the span", {0, 50, 70}, {true, true, true}},
      {"then the third within a minute gives up", {0, 50, 70, 100}, {true, true, true, false}},
      {"giving up holds while ends keep coming", {0, 1, 2, 3}, {true, true, false, false}},
  };
  for (const Case& c : cases) {
    PageRestarts restarts;
    const auto start = PageRestarts::Clock::time_point{} + std::chrono::hours(1);
    for (size_t i = 0; i < c.ends_at.size(); ++i) {
      EXPECT_EQ(restarts.reload_after_end(start + seconds(c.ends_at[i])), c.reloads[i])
          << c.name << ", end " << i;
    }
  }
}

}  // namespace
}  // namespace kestrove
