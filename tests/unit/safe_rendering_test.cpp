/*
 * Checks the helpers used when the embedded web engine cannot draw. One picks the single engine
 * line to quote, and another builds the message shown when graphics stop. A third lists the
 * environment settings for software rendering, and the last tells whether that mode was asked for.
 */
#include "desktop/safe_rendering.h"

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kestrove {
namespace {

TEST(SafeRendering, EngineFailureLine) {
  struct Case {
    const char* name;
    std::string output;
    std::optional<std::string> line;
  };
  // A line ending in the abort marker wins, the last one if there are several; otherwise the last
  // line naming the graphics stack is taken. Lines are trimmed, invalid bytes are replaced, and no
  // match gives nothing.
  const Case cases[] = {
      {"the abort line, trimmed", "  Could not create default EGL display: EGL_BAD_PARAMETER. Aborting...  \n",
       "Could not create default EGL display: EGL_BAD_PARAMETER. Aborting..."},
      {"the abort line wins over a later warning",
       "libEGL warning: MESA-LOADER: failed to open swrast\n"
       "Could not create surfaceless EGL display: EGL_NOT_INITIALIZED. Aborting...\n"
       "libEGL warning: egl: failed to create dri2 screen\n",
       "Could not create surfaceless EGL display: EGL_NOT_INITIALIZED. Aborting..."},
      {"the last of several aborts", "x Aborting...\ny EGL Aborting...", "y EGL Aborting..."},
      {"without an abort, the last line naming the graphics stack",
       "(app:1): Gtk-WARNING: theme\nlibEGL warning: DRI2: failed to authenticate\nother\n",
       "libEGL warning: DRI2: failed to authenticate"},
      {"nothing about graphics", "Gtk-WARNING: no theme\n\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"invalid UTF-8 is replaced", "EGL \xff failed", "EGL \xef\xbf\xbd failed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine_failure_line(c.output), c.line) << c.name;
  }
  // A runaway line is cut.
  const std::optional<std::string> long_line = engine_failure_line("EGL " + std::string(5000, 'x'));
  ASSERT_TRUE(long_line);
  EXPECT_LE(long_line->size(), 400u);
}

TEST(SafeRendering, StoppedMessageSaysWhyQuotesTheEngineAndWhatToTry) {
  const std::string with_line = graphics_stopped_message("Could not create default EGL display. Aborting...");
  // rfind at position 0 tests that the message starts with this sentence.
  EXPECT_EQ(with_line.rfind("The setup page could not start: the graphics stack", 0), 0u) << with_line;
  EXPECT_NE(with_line.find("\u201cCould not create default EGL display. Aborting...\u201d"), std::string::npos);
  EXPECT_NE(with_line.find("Try: "), std::string::npos);
  // With no engine line the quote is left out, but the advice stays.
  const std::string without = graphics_stopped_message(std::nullopt);
  EXPECT_EQ(without.find("The web engine said"), std::string::npos);
  EXPECT_NE(without.find("Try: "), std::string::npos);
}

TEST(SafeRendering, SoftwareGlAndNoAcceleration) {
  std::map<std::string, std::string> settings;
  for (const EnvironmentSetting& s : safe_rendering_environment()) settings[std::string(s.name)] = s.value;
  EXPECT_EQ(settings["LIBGL_ALWAYS_SOFTWARE"], "1");
  EXPECT_EQ(settings["WEBKIT_DISABLE_DMABUF_RENDERER"], "1");
  EXPECT_EQ(settings["WEBKIT_DISABLE_COMPOSITING_MODE"], "1");
  // The user's own loader paths are left alone.
  EXPECT_EQ(settings.count("LIBGL_DRIVERS_PATH"), 0u);
  EXPECT_EQ(settings.count("__EGL_VENDOR_LIBRARY_FILENAMES"), 0u);

  // Only exactly "1" asks for it; unset, empty, "0", "yes" and "1" with a trailing space do not.
  EXPECT_TRUE(safe_rendering_requested("1"));
  for (const char* value : {static_cast<const char*>(nullptr), "", "0", "yes", "1 "}) {
    EXPECT_FALSE(safe_rendering_requested(value)) << (value ? value : "(unset)");
  }
}

}  // namespace
}  // namespace kestrove
