// What a status-bar item (StatusNotifierItem) shows for a TrayState, and
// what the app tells the user when the desktop shows no such items.
//
// Hosts differ in what they redraw: some redraw the icon only when its name
// changes (they ignore a change of status alone), and some show an attention
// description as the tooltip whenever there is one. So the icon name itself
// follows the attention state, the status says the same for hosts that use
// it, and the tooltip is the title and nothing else.
#pragma once

#include <string>

#include "desktop/desktop.h"

namespace kestrove {

inline constexpr const char* kStatusIconName = "kestrove-tray-symbolic";
inline constexpr const char* kStatusAttentionIconName = "kestrove-tray-attention-symbolic";
// At most this many bytes of a title go to hosts.
inline constexpr std::size_t kStatusTitleLimit = 512;

struct StatusItemLook {
  std::string icon_name;  // IconName
  std::string status;     // Status: "Active" or "NeedsAttention"
  std::string title;      // Title, and the tooltip's title (valid UTF-8, bounded)
  bool operator==(const StatusItemLook&) const = default;
};

StatusItemLook status_item_look(const TrayState& state);

// Told once, as a notification (and on standard error), when no tray shows
// the icon some seconds after start.
inline constexpr const char* kNoTrayTitle = "This desktop shows no tray icons";
inline constexpr const char* kNoTrayMessage =
    "Kestrove keeps running without its icon: start Kestrove again to open its window. "
    "To see the icon, add a tray (notification area) to your panel; on GNOME, "
    "install and turn on the AppIndicator extension (package gnome-shell-extension-appindicator).";

}  // namespace kestrove
