/*
 * Supplies the fixed environment for safe rendering and reads the variable that asks for it. It
 * also picks, from captured standard error, the engine line that graphics_stopped_message quotes
 * when the page gives up.
 */
#include "desktop/safe_rendering.h"

#include <array>

#include "base/display_text.h"
#include "base/platform_words.h"
#include "base/text.h"

namespace kestrove {

namespace {

constexpr size_t kEngineLineLimit = 400;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool names_graphics(std::string_view line) {
  // This is a plain case-sensitive substring test, so both spellings of Mesa are listed, and a
  // word inside a longer one also matches.
  for (std::string_view word : {"EGL", "GLX", "OpenGL", "DRI", "GBM", "Mesa", "MESA"}) {
    if (contains(line, word)) return true;
  }
  return false;
}

}  // namespace

std::span<const EnvironmentSetting> safe_rendering_environment() {
  static constexpr std::array<EnvironmentSetting, 5> kSettings = {{
      {"LIBGL_ALWAYS_SOFTWARE", "1"},
      {"GALLIUM_DRIVER", "llvmpipe"},
      {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
      {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
      {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"},
  }};
  return kSettings;
}

bool safe_rendering_requested(const char* value) { return value != nullptr && std::string_view(value) == "1"; }

std::optional<std::string> engine_failure_line(std::string_view output) {
  std::optional<std::string_view> aborting;
  std::optional<std::string_view> graphics;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(start, end - start);
    // Each test overwrites its slot, so the last matching line wins. An aborting line is preferred
    // over a graphics line even when the graphics line came later.
    if (contains(line, "Aborting")) aborting = line;
    if (names_graphics(line)) graphics = line;
    // A trailing newline leaves start at output.size(), which ends the loop without an empty last
    // line.
    start = end + 1;
  }
  const std::optional<std::string_view> chosen = aborting ? aborting : graphics;
  if (!chosen) return std::nullopt;
  // Invalid bytes are replaced before trimming, and a line of only white space yields nothing
  // rather than an empty quote.
  std::string line = trim_white_space(make_valid_utf8(std::string(*chosen)));
  if (line.empty()) return std::nullopt;
  return display_text(line, kEngineLineLimit);
}

std::string graphics_stopped_message(const std::optional<std::string>& engine_line) {
  const PlatformWords& words = platform_words();
  std::string message(words.page_graphics_failed);
  if (engine_line) message += "\n\nThe web engine said: \u201c" + *engine_line + "\u201d";
  message += "\n\n";
  message += words.page_graphics_advice;
  return message;
}

}  // namespace kestrove
