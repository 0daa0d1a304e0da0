#include "desktop/tray_icon.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "desktop/menu_slots.h"

namespace kestrove {
namespace {

struct HostStyle {
  std::string_view program;
  TrayIconStyle style;
};
// What each host that was tried does with the symbolic icon. GNOME Shell's
// tray extension and xfce4-panel fill it with the panel's foreground, KDE
// Plasma with its text colour by the stylesheet. lxqt-panel (Qt without a
// KDE theme) and waybar draw its own fill, dark on their dark bars.
constexpr HostStyle kHosts[] = {
    {"plasmashell", TrayIconStyle::kRecoloured},
    {"gnome-shell", TrayIconStyle::kRecoloured},
    {"panel-*-systray", TrayIconStyle::kRecoloured},
    {"xfce4-panel", TrayIconStyle::kRecoloured},
    {"lxqt-panel", TrayIconStyle::kContrast},
    {"waybar", TrayIconStyle::kContrast},
};

// The drawing on a grid of whole units: three bars standing side by side,
// each in an outline one unit wide that fills the gaps between them, and
// the attention dot at the top left in a ring of the outline's colour.
struct Rect {
  double x, y, width, height;
};
struct Grid {
  double size;
  Rect bars[3];
  double dot_x, dot_y, dot_r;
};
// The symbolic icon's two grids (tools/make-icons.py): 22 units, and 16
// for small sizes, where the 22 unit edges would fall between pixels.
constexpr Grid kLarge = {22, {{2, 14, 4, 6}, {8, 8, 4, 12}, {14, 2, 4, 18}}, 4.5, 5, 3.75};
constexpr Grid kSmall = {16, {{1, 10, 3, 4}, {6, 6, 3, 8}, {11, 2, 3, 12}}, 3, 3.5, 2.75};
constexpr double kOutline = 1;

// Each size drawn as a grid at a whole scale, centred: every edge on a
// whole pixel.
struct Layout {
  int size;
  const Grid* grid;
  int scale;
};
constexpr Layout kLayouts[] = {{16, &kSmall, 1}, {22, &kLarge, 1}, {24, &kLarge, 1},
                               {32, &kSmall, 2}, {48, &kLarge, 2}, {64, &kSmall, 4}};
static_assert(std::size(kLayouts) == std::size(kTrayPixmapSizes));

struct Colour {
  std::uint8_t r, g, b;
};
constexpr Colour kLight = {0xf6, 0xf6, 0xf7};
constexpr Colour kDark = {0x1c, 0x1c, 0x21};
constexpr Colour kOrange = {0xf5, 0x79, 0x00};

bool inside(const Rect& r, double x, double y, double grow) {
  return x >= r.x - grow && x < r.x + r.width + grow && y >= r.y - grow && y < r.y + r.height + grow;
}

// The colour at grid point (x, y), or nothing there.
std::optional<Colour> colour_at(const Grid& grid, bool attention, double x, double y) {
  if (attention) {
    const double d = std::hypot(x - grid.dot_x, y - grid.dot_y);
    if (d < grid.dot_r) return kOrange;
    if (d < grid.dot_r + kOutline) return kDark;
  }
  for (const Rect& bar : grid.bars) {
    if (inside(bar, x, y, 0)) return kLight;
  }
  for (const Rect& bar : grid.bars) {
    if (inside(bar, x, y, kOutline)) return kDark;
  }
  return std::nullopt;
}

// Samples per pixel along each axis.
constexpr int kSamples = 8;

IconPixels draw(const Layout& layout, bool attention) {
  const Grid& grid = *layout.grid;
  const double offset = (layout.size - grid.size * layout.scale) / 2;
  IconPixels out{layout.size, layout.size, {}};
  out.argb.reserve(static_cast<std::size_t>(layout.size) * static_cast<std::size_t>(layout.size) * 4);
  for (int py = 0; py < layout.size; ++py) {
    for (int px = 0; px < layout.size; ++px) {
      unsigned covered = 0, r = 0, g = 0, b = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (px + (sx + 0.5) / kSamples - offset) / layout.scale;
          const double y = (py + (sy + 0.5) / kSamples - offset) / layout.scale;
          const std::optional<Colour> c = colour_at(grid, attention, x, y);
          if (!c) continue;
          ++covered;
          r += c->r;
          g += c->g;
          b += c->b;
        }
      }
      constexpr unsigned all = kSamples * kSamples;
      const auto mean = [&](unsigned sum) { return static_cast<std::uint8_t>(covered ? (sum + covered / 2) / covered : 0); };
      out.argb.push_back(static_cast<std::uint8_t>((covered * 255 + all / 2) / all));
      out.argb.push_back(mean(r));
      out.argb.push_back(mean(g));
      out.argb.push_back(mean(b));
    }
  }
  return out;
}

double luminance(const std::uint8_t c[3]) {
  double sum = 0;
  constexpr double weights[3] = {0.2126, 0.7152, 0.0722};
  for (int i = 0; i < 3; ++i) {
    const double v = c[i] / 255.0;
    sum += weights[i] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  return sum;
}

}  // namespace

TrayIconStyle tray_icon_style(std::string_view program) {
  for (const HostStyle& host : kHosts) {
    if (host_program_matches(host.program, program)) return host.style;
  }
  return TrayIconStyle::kContrast;
}

std::vector<IconPixels> tray_icon_pixels(bool attention) {
  std::vector<IconPixels> out;
  for (const Layout& layout : kLayouts) out.push_back(draw(layout, attention));
  return out;
}

double contrast_ratio(const std::uint8_t a[3], const std::uint8_t b[3]) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace kestrove
