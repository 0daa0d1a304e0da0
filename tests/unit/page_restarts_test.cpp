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
      {"and the next two in a minute give up", {0, 50, 70, 100}, {true, true, true, false}},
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

// Each event of a window's page: its process showed the page, or ended.
enum Event { kShown, kEnd };

TEST(PageRestarts, AProcessThatNeverShowsThePageIsTriedOnceWithSafeRendering) {
  struct StepCase {
    const char* name;
    bool safe_at_start;
    std::vector<Event> events;
    std::vector<PageEndStep> steps;  // the answer to each end
    PageStopReason reason;           // when the last step gives up
  };
  using enum PageEndStep;
  const StepCase cases[] = {
      {"ends at start: safe, then gives up", false, {kEnd, kEnd}, {kReloadSafely, kGiveUp}, PageStopReason::kGraphics},
      {"safe from the start: gives up at once", true, {kEnd}, {kGiveUp}, PageStopReason::kGraphics},
      {"safe rendering that works then keeps ending", false,
       {kEnd, kShown, kEnd, kShown, kEnd, kShown, kEnd},
       {kReloadSafely, kReload, kReload, kGiveUp}, PageStopReason::kKeptEnding},
      {"a page that ran, then a process that cannot start", false,
       {kShown, kEnd, kEnd, kEnd}, {kReload, kReloadSafely, kGiveUp}, PageStopReason::kGraphics},
      {"a page that ran keeps ending", false,
       {kShown, kEnd, kShown, kEnd, kShown, kEnd}, {kReload, kReload, kGiveUp}, PageStopReason::kKeptEnding},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    PageRestarts restarts(c.safe_at_start);
    auto now = PageRestarts::Clock::time_point{} + std::chrono::hours(1);
    std::vector<PageEndStep> steps;
    for (Event event : c.events) {
      if (event == kShown) {
        restarts.page_shown();
      } else {
        now += seconds(1);
        steps.push_back(restarts.after_end(now));
      }
    }
    EXPECT_EQ(steps, c.steps);
    EXPECT_TRUE(restarts.safe_rendering() || !c.safe_at_start);
    EXPECT_EQ(restarts.stop_reason(), c.reason);
  }
}

}  // namespace
}  // namespace kestrove
