/*
 * Turns each end of a page's web process into a step: a process that never showed the page gets
 * one safe-rendering retry and then gives up, while one that did is reloaded until three ends fall
 * within kSpan. page_shown must be called on each commit, because after_end reads that flag and
 * clears it.
 */
#include "desktop/page_restarts.h"

#include "base/text.h"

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

std::optional<PageEndStep> PageRestarts::after_show_limit(Clock::time_point now) {
  if (shown_) return std::nullopt;
  return after_end(now);
}

PageShowLimit page_show_limit(const char* value) {
  if (value == nullptr) return {};
  if (std::optional<unsigned> seconds = whole_number_within(value, 1, 600)) {
    return {std::chrono::seconds(*seconds), std::nullopt};
  }
  return {std::chrono::seconds(20), std::string(kPageShowLimitVariable) +
                                        " must be a whole number of seconds from 1 to 600; the page gets 20 seconds"};
}

}  // namespace kestrove
