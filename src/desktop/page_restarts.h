// When a setup page whose web process ended is loaded again, and when the
// window gives up and says so instead. Both backends follow this one rule;
// they hand it the monotonic time of each end.
//
// Not thread-safe: each window owns one and calls it from its main thread.
#pragma once

#include <chrono>
#include <deque>

namespace kestrove {

class PageRestarts {
 public:
  using Clock = std::chrono::steady_clock;

  // Ends within this span count together; this many of them and the page is
  // not loaded again.
  static constexpr std::chrono::seconds kSpan{60};
  static constexpr int kEndsBeforeGivingUp = 3;

  // Records an end of the page's process at `now` (never earlier than the
  // previous one). Answers true when the page should be loaded again, false
  // when the window should show the stopped message instead.
  bool reload_after_end(Clock::time_point now);

 private:
  std::deque<Clock::time_point> ends_;  // within the last kSpan
};

}  // namespace kestrove
