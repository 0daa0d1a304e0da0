// When a setup page whose web process ended is loaded again, and when the
// window gives up and says so instead. Both backends follow this one rule;
// they hand it the monotonic time of each end.
//
// Not thread-safe: each window owns one and calls it from its main thread.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>

namespace kestrove {

// What the window does after its page's web process ended.
enum class PageEndStep {
  kReload,        // load the page again
  kReloadSafely,  // load it again with the safe rendering settings first
  kGiveUp,        // show the stopped message (stop_reason says which)
};

enum class PageStopReason {
  kKeptEnding,  // the page ran, and its process kept ending
  kGraphics,    // the process never came up, even with safe rendering
};

// How long a page's web process may take to show the page, in whole
// seconds from 1 to 600 (20 when unset); a bad value is named in `problem`
// and the default holds.
inline constexpr const char* kPageShowLimitVariable = "KESTROVE_PAGE_SHOW_SECONDS";
struct PageShowLimit {
  std::chrono::seconds limit{20};
  std::optional<std::string> problem;
};
PageShowLimit page_show_limit(const char* value);

class PageRestarts {
 public:
  using Clock = std::chrono::steady_clock;

  // Ends within this span count together; this many of them and the page is
  // not loaded again.
  static constexpr std::chrono::seconds kSpan{60};
  static constexpr int kEndsBeforeGivingUp = 3;

  // `safe_rendering`: the window already renders in the safe mode (a
  // machine known to need it), so there is nothing safer to try.
  explicit PageRestarts(bool safe_rendering = false) : safe_rendering_(safe_rendering) {}

  // Records an end of the page's process at `now` (never earlier than the
  // previous one). Answers true when the page should be loaded again, false
  // when the window should show the stopped message instead.
  bool reload_after_end(Clock::time_point now);

  // The page's current web process showed the page (its load committed).
  void page_shown() { shown_ = true; }

  // Records an end and says what to do. A process that ended before it ever
  // showed the page could not start (on Linux: the graphics stack could not
  // be initialised): it is tried once more with safe rendering, and gives
  // up the next time. One that had shown the page follows
  // reload_after_end.
  PageEndStep after_end(Clock::time_point now);

  // The current process's time to show the page (page_show_limit) is over.
  // Nothing to do when it has shown it; otherwise the window ends that
  // process (a graphics stack that hangs as it comes up never gets there)
  // and does what this answers: as for a process that ended before it
  // showed the page.
  std::optional<PageEndStep> after_show_limit(Clock::time_point now);

  bool safe_rendering() const { return safe_rendering_; }
  // Why the window gave up; meaningful once after_end answered kGiveUp.
  PageStopReason stop_reason() const { return stop_reason_; }

 private:
  std::deque<Clock::time_point> ends_;  // within the last kSpan
  bool safe_rendering_;
  bool shown_ = false;  // by the current process
  PageStopReason stop_reason_ = PageStopReason::kKeptEnding;
};

}  // namespace kestrove
