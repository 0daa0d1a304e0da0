#include "desktop/page_restarts.h"

namespace kestrove {

bool PageRestarts::reload_after_end(Clock::time_point now) {
  ends_.push_back(now);
  while (!ends_.empty() && now - ends_.front() > kSpan) ends_.pop_front();
  return static_cast<int>(ends_.size()) < kEndsBeforeGivingUp;
}

}  // namespace kestrove
