// The launch agent that starts the app at login on macOS 11 and 12: plain
// text, checked on every system.
#include "pairing/launch_agent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrove {
namespace {

TEST(LaunchAgentPath, UnderTheUsersLibrary) {
  EXPECT_EQ(launch_agent_path("/Users/ana"), "/Users/ana/Library/LaunchAgents/com.plovenik.kestrove.plist");
  EXPECT_EQ(launch_agent_path("/Users/ana/"), "/Users/ana/Library/LaunchAgents/com.plovenik.kestrove.plist");
}

TEST(LaunchAgentText, TheWholeList) {
  const auto text = launch_agent_text("/Applications/Kestrove.app/Contents/MacOS/Kestrove");
  ASSERT_TRUE(text.ok()) << text.failure();
  EXPECT_EQ(text.value(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "<dict>\n"
            "  <key>Label</key>\n"
            "  <string>com.plovenik.kestrove</string>\n"
            "  <key>ProgramArguments</key>\n"
            "  <array>\n"
            "    <string>/Applications/Kestrove.app/Contents/MacOS/Kestrove</string>\n"
            "  </array>\n"
            "  <key>RunAtLoad</key>\n"
            "  <true/>\n"
            "</dict>\n"
            "</plist>\n");
}

// The program's line as written in the list, for paths with characters XML
// escapes or keeps as they are.
TEST(LaunchAgentText, PathIsEscapedForXml) {
  struct Case {
    std::string program;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"/Users/ana/Apps & Tools/K.app/Contents/MacOS/Kestrove",
       "<string>/Users/ana/Apps &amp; Tools/K.app/Contents/MacOS/Kestrove</string>"},
      {"/opt/<b>/K", "<string>/opt/&lt;b&gt;/K</string>"},
      {"/opt/\"q\" 'a'/K", "<string>/opt/\"q\" 'a'/K</string>"},
      {"/opt/]]>/K", "<string>/opt/]]&gt;/K</string>"},
      {"/Users/\xc3\xa9lodie/K", "<string>/Users/\xc3\xa9lodie/K</string>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const auto text = launch_agent_text(c.program);
    ASSERT_TRUE(text.ok()) << text.failure();
    EXPECT_NE(text.value().find("\n    " + c.line + "\n"), std::string::npos) << text.value();
  }
}

TEST(LaunchAgentText, PathsThatCannotBeWritten) {
  const std::vector<std::string> programs = {
      "", "Kestrove", "relative/Kestrove", "/opt/\xff/K", "/opt/a\nb/K", "/opt/a\tb/K", "/opt/a\rb/K",
      "/opt/a\x1b/K", "/opt/a\x7f/K", "/opt/\xef\xbf\xbe/K", "/opt/\xef\xbf\xbf/K", std::string("/opt/a\0b/K", 10),
  };
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    EXPECT_EQ(launch_agent_text(program).failure(), "The app's path cannot be written in a launch agent.");
  }
}

}  // namespace
}  // namespace kestrove
