// Which drawing of the tray icon a status-bar host gets, and that drawing
// as pixels for hosts that cannot load the named icon.
//
// Some hosts recolour a symbolic icon to their panel's text colour (GTK
// hosts by the "-symbolic" name, KDE Plasma by the SVG's colour-scheme
// stylesheet); they get the named symbolic icon. Others draw an icon in its
// own colours on whatever panel they have, light or dark; they get the
// contrasting drawing: light bars in a dark outline, legible on black and
// on white. Every host also gets that drawing as pixels beside the name
// (IconPixmap), so one without an SVG loader still draws an icon.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrove {

enum class TrayIconStyle {
  kRecoloured,  // the symbolic icon by name, drawn in the panel's text colour
  kContrast,    // the contrasting drawing, as pixels only
};

// The style for the host whose program is called `program` (its process
// name, as /proc/<pid>/comm gives it; see open_menu_redraw). A host not in
// the table, or not known, gets the contrasting drawing: it is legible
// whatever the host does.
TrayIconStyle tray_icon_style(std::string_view program);

// One drawing of the icon: `argb` holds width × height pixels, row by row,
// each as alpha, red, green, blue bytes (ARGB32 in network byte order, as
// StatusNotifierItem's IconPixmap carries them), not premultiplied.
struct IconPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
  bool operator==(const IconPixels&) const = default;
};

// The sizes drawn: hosts pick the nearest one and scale it.
inline constexpr int kTrayPixmapSizes[] = {16, 22, 24, 32, 48, 64};

// The contrasting drawing at each of kTrayPixmapSizes; with `attention`,
// with the orange attention dot.
std::vector<IconPixels> tray_icon_pixels(bool attention);

// How much a colour of `a` stands out from one of `b` (sRGB, 0-255 each):
// the ratio of their relative luminances, 1 to 21 (WCAG's contrast ratio).
double contrast_ratio(const std::uint8_t a[3], const std::uint8_t b[3]);

}  // namespace kestrove
