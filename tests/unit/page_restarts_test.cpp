#include "desktop/page_restarts.h"

#include <chrono>
#include <optional>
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

// Each event of a window's page: its process showed the page, ended, or
// had not shown it when its time to was over.
enum Event { kShown, kEnd, kOverdue };

TEST(PageRestarts, AProcessThatNeverShowsThePageIsTriedOnceWithSafeRendering) {
  struct StepCase {
    const char* name;
    bool safe_at_start;
    std::vector<Event> events;
    std::vector<PageEndStep> steps;  // the answer to each end and overdue process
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
      {"never shows in time: safe, then gives up", false, {kOverdue, kOverdue}, {kReloadSafely, kGiveUp},
       PageStopReason::kGraphics},
      {"ends at start, then safe rendering never shows in time", false, {kEnd, kOverdue},
       {kReloadSafely, kGiveUp}, PageStopReason::kGraphics},
      {"never shows in time, then safe rendering works", false, {kOverdue, kShown, kOverdue, kEnd},
       {kReloadSafely, kReload}, PageStopReason::kKeptEnding},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    PageRestarts restarts(c.safe_at_start);
    auto now = PageRestarts::Clock::time_point{} + std::chrono::hours(1);
    std::vector<PageEndStep> steps;
    for (Event event : c.events) {
      if (event == kShown) {
        restarts.page_shown();
      } else if (event == kOverdue) {
        now += seconds(20);
        if (std::optional<PageEndStep> step = restarts.after_show_limit(now)) steps.push_back(*step);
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

TEST(PageRestarts, TheTimeToShowThePageIsAWholeNumberOfSeconds) {
  const struct {
    const char* value;
    int seconds;
    bool problem;
  } cases[] = {
      {nullptr, 20, false}, {"3", 3, false}, {"600", 600, false}, {"0", 20, true},
      {"601", 20, true},    {"5s", 20, true}, {"", 20, true},     {"-1", 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    const PageShowLimit limit = page_show_limit(c.value);
    EXPECT_EQ(limit.limit, seconds(c.seconds));
    EXPECT_EQ(limit.problem.has_value(), c.problem);
  }
  EXPECT_EQ(page_show_limit("x").problem,
            "KESTROVE_PAGE_SHOW_SECONDS must be a whole number of seconds from 1 to 600; the page gets 20 seconds");
}

}  // namespace
}  // namespace kestrove
