// The setup page's fallback for a machine whose graphics stack does not
// start (a virtual machine, a broken or mismatched OpenGL/EGL driver): the
// web engine's process aborts at once. The window then tries once more with
// the safest rendering the engine offers, and when that fails too it shows
// why, with the engine's own line (see PageRestarts for when).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrove {

// Set (to "1") in the window program's environment when it is to render
// safely from the start: the app found earlier in this session that the
// machine needs it.
inline constexpr const char* kSafeRenderingVariable = "KESTROVE_SAFE_RENDERING";

struct EnvironmentSetting {
  std::string_view name;
  std::string_view value;
};

// The environment of safe rendering, set (replacing what was there) before
// the web engine starts its next process: Mesa's software OpenGL (llvmpipe)
// instead of a hardware driver, no accelerated compositing, no DMA-BUF
// renderer, and the engine's CPU painting. Paths that point the GL loaders
// elsewhere (LIBGL_DRIVERS_PATH, __EGL_VENDOR_LIBRARY_FILENAMES) are the
// user's and are left alone.
std::span<const EnvironmentSetting> safe_rendering_environment();

// Whether `value` of kSafeRenderingVariable asks for safe rendering.
bool safe_rendering_requested(const char* value);

// The engine's own line about its failure in `output` (what the engine's
// processes wrote to standard error lately): the last line that says it is
// aborting, else the last one that names the graphics stack (EGL, GLX,
// OpenGL, DRI, GBM), trimmed and at most 400 bytes of valid UTF-8. Nothing
// when no line does.
std::optional<std::string> engine_failure_line(std::string_view output);

// What the window shows when the page could not start because the graphics
// stack could not be initialised: the lead, the engine's line when there
// is one, and what to try.
std::string graphics_stopped_message(const std::optional<std::string>& engine_line);

}  // namespace kestrove
