#include "desktop/status_item.h"

#include "base/display_text.h"
#include "base/text.h"

namespace kestrove {

StatusItemLook status_item_look(const TrayState& state) {
  // Cut first (a title may carry a collector's flood), then again what
  // replacing bad bytes made longer.
  std::string title = display_text(decode_utf8_lossy(display_text(state.title, kStatusTitleLimit)), kStatusTitleLimit);
  if (state.attention) return {kStatusAttentionIconName, "NeedsAttention", std::move(title)};
  return {kStatusIconName, "Active", std::move(title)};
}

}  // namespace kestrove
