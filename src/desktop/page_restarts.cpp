#include "desktop/page_restarts.h"

namespace kestrove {

bool PageRestarts::reload_after_end(Clock::time_point now) {
  ends_.push_back(now);
  while (!ends_.empty() && now - ends_.front() > kSpan) ends_.pop_front();
  return static_cast<int>(ends_.size()) < kEndsBeforeGivingUp;
}

PageEndStep PageRestarts::after_end(Clock::time_point now) {
  const bool shown = shown_;
  shown_ = false;  // the next process has to show the page itself
  if (!shown) {
    if (!safe_rendering_) {
      safe_rendering_ = true;
      return PageEndStep::kReloadSafely;
    }
    stop_reason_ = PageStopReason::kGraphics;
    return PageEndStep::kGiveUp;
  }
  if (reload_after_end(now)) return PageEndStep::kReload;
  stop_reason_ = PageStopReason::kKeptEnding;
  return PageEndStep::kGiveUp;
}

}  // namespace kestrove
