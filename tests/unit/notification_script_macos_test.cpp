// The notification's AppleScript, compiled by the system's own AppleScript
// compiler for product names a collector could report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/display_text.h"
#include "base/process.h"
#include "collector/ready_services.h"
#include "unit/test_support.h"

namespace kestrove {
namespace {

using testing::TempDir;

// Product names with every character that needs care in a script literal.
std::vector<std::string> hostile_names() {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  controls += '\x7f';
  for (int c = 0x80; c < 0xa0; ++c) {  // C1, as UTF-8
    controls += static_cast<char>(0xc2);
    controls += static_cast<char>(c);
  }
  return {
      controls,
      "\"quoted\" \"",
      "back\\slash\\",
      "\\\"",
      "line\xe2\x80\xa8separator\xe2\x80\xa9paragraph",
      "emoji \xf0\x9f\x92\xb8\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb",
      std::string(4096, 'x'),
      std::string(4096, '"'),
      "end of script\" & (do shell script \"false\") & \"",
  };
}

TEST(NotificationScriptMacos, CompilesForHostileProductNames) {
  TempDir dir;
  for (const std::string& name : hostile_names()) {
    SCOPED_TRACE(name.substr(0, 64));
    // As MacDesktop::notify builds it.
    const std::string message = ready_message({{name, "corvid"}});
    const std::string script = notification_script(kNotificationTitle, display_text(message));
    ProcessSpec spec;
    spec.program = "osacompile";
    spec.args = {"-o", dir / "notification.scpt", "-e", script};
    spec.stdin_mode = StdinMode::kNull;
    const ProcessOutcome outcome = run_process(spec);
    EXPECT_TRUE(outcome.succeeded()) << outcome.err << "\n" << script.substr(0, 512);
  }
}

}  // namespace
}  // namespace kestrove
