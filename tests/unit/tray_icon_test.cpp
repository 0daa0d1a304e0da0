#include "desktop/tray_icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrove {
namespace {

TEST(TrayIcon, HostsThatRecolourGetTheSymbolicIconAndTheOthersTheContrastingOne) {
  struct Host {
    const char* program;
    TrayIconStyle style;
  };
  const std::vector<Host> hosts = {
      {"plasmashell", TrayIconStyle::kRecoloured},
      {"gnome-shell", TrayIconStyle::kRecoloured},
      {"xfce4-panel", TrayIconStyle::kRecoloured},
      {"panel-1-systray", TrayIconStyle::kRecoloured},  // XFCE's tray plugin in its own process
      {"panel-12-systra", TrayIconStyle::kRecoloured},  // the same, cut at 15 bytes
      {"lxqt-panel", TrayIconStyle::kContrast},
      {"waybar", TrayIconStyle::kContrast},
      {"plasmashel", TrayIconStyle::kContrast},  // another name
      {"", TrayIconStyle::kContrast},            // not known
  };
  for (const Host& host : hosts) {
    SCOPED_TRACE(host.program);
    EXPECT_EQ(tray_icon_style(host.program), host.style);
  }
}

// The drawing over a panel of `background`: each pixel as the panel shows it.
std::vector<std::vector<std::uint8_t>> over(const IconPixels& icon, std::uint8_t background) {
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t i = 0; i < icon.argb.size(); i += 4) {
    const unsigned alpha = icon.argb[i];
    std::vector<std::uint8_t> pixel;
    for (std::size_t c = 1; c <= 3; ++c) {
      pixel.push_back(static_cast<std::uint8_t>((icon.argb[i + c] * alpha + background * (255 - alpha) + 127) / 255));
    }
    out.push_back(pixel);
  }
  return out;
}

bool orange(const std::vector<std::uint8_t>& p) { return p[0] > 200 && p[1] > 70 && p[1] < 180 && p[2] < 80; }

// Every size is whole (ARGB32: 4 bytes a pixel), and on a black panel and
// on a white one a good part of it stands out at 3:1 or more: the light
// bars on black, their dark outline on white. The attention drawing adds
// the orange dot and nothing else changes its legibility.
TEST(TrayIcon, ThePixelsStandOutOnBlackAndOnWhiteAtEverySize) {
  for (const bool attention : {false, true}) {
    const std::vector<IconPixels> drawings = tray_icon_pixels(attention);
    ASSERT_EQ(drawings.size(), std::size(kTrayPixmapSizes));
    for (std::size_t n = 0; n < drawings.size(); ++n) {
      const IconPixels& icon = drawings[n];
      SCOPED_TRACE(std::to_string(icon.width) + (attention ? " attention" : ""));
      EXPECT_EQ(icon.width, kTrayPixmapSizes[n]);
      EXPECT_EQ(icon.height, icon.width);
      ASSERT_EQ(icon.argb.size(), static_cast<std::size_t>(icon.width * icon.height * 4));
      for (const std::uint8_t background : {std::uint8_t{0}, std::uint8_t{255}}) {
        const std::uint8_t panel[3] = {background, background, background};
        std::size_t standing_out = 0, orange_pixels = 0;
        for (const auto& pixel : over(icon, background)) {
          standing_out += contrast_ratio(pixel.data(), panel) >= 3 ? 1 : 0;
          orange_pixels += orange(pixel) ? 1 : 0;
        }
        // The outline alone (what stands out on white) covers about a fifth
        // of the square, the bars (on black) more.
        EXPECT_GE(standing_out * 6, static_cast<std::size_t>(icon.width * icon.height)) << int(background);
        if (attention) {
          EXPECT_GE(orange_pixels * 40, static_cast<std::size_t>(icon.width * icon.height)) << int(background);
        } else {
          EXPECT_EQ(orange_pixels, 0u);
        }
      }
      // Transparent around the drawing: the corner opposite the dot.
      EXPECT_EQ(icon.argb[(icon.width - 1) * 4], 0);
    }
  }
}

TEST(TrayIcon, ContrastRatio) {
  const std::uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255}, dark[3] = {0x23, 0x26, 0x29};
  EXPECT_NEAR(contrast_ratio(black, white), 21.0, 0.01);
  EXPECT_NEAR(contrast_ratio(white, black), 21.0, 0.01);
  EXPECT_NEAR(contrast_ratio(white, white), 1.0, 0.01);
  // The symbolic icon's own dark fill on a black panel: what LXQt showed.
  EXPECT_LT(contrast_ratio(dark, black), 1.5);
}

}  // namespace
}  // namespace kestrove
