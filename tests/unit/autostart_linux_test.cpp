// The user's autostart entry on Linux.
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/executable_path.h"
#include "pairing/autostart.h"
#include "pairing/autostart_entry_linux.h"
#include "unit/file_mode.h"
#include "unit/test_support.h"

namespace kestrove {
namespace {

using testing::EnvOverride;
using testing::mode_of;
using testing::read_file;
using testing::TempDir;
using testing::UmaskOverride;
using testing::write_file;

// Each case sets or unsets HOME and XDG_CONFIG_HOME and gives the expected entry path. An empty or
// relative XDG_CONFIG_HOME is passed over for HOME's .config. When neither variable can be used
// there is no path at all (nullopt) rather than a guess.
TEST(AutostartEntryPath, UnderTheConfigFolder) {
  struct Case {
    std::optional<std::string> home;
    std::optional<std::string> config_home;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases = {
      {"/home/ana", std::nullopt, "/home/ana/.config/autostart/com.plovenik.kestrove.desktop"},
      {"/home/ana", "/srv/conf", "/srv/conf/autostart/com.plovenik.kestrove.desktop"},
      {"/home/ana", "", "/home/ana/.config/autostart/com.plovenik.kestrove.desktop"},
      {"/home/ana", "conf", "/home/ana/.config/autostart/com.plovenik.kestrove.desktop"},
      {std::nullopt, "/srv/conf", "/srv/conf/autostart/com.plovenik.kestrove.desktop"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // The trace names both variables, or says which is unset, so a failing row shows the
    // environment it ran under.
    SCOPED_TRACE(c.home.value_or("(no HOME)") + " / " + c.config_home.value_or("(no XDG_CONFIG_HOME)"));
    // Each EnvOverride puts its variable back when the loop body ends, so one row's environment
    // never leaks into the next row or into later tests.
    EnvOverride home("HOME", c.home);
    EnvOverride config_home("XDG_CONFIG_HOME", c.config_home);
    EXPECT_EQ(autostart_entry_path(), c.path);
  }
}

// The line a desktop reads to start the app: the Exec value as written in
// the file, for paths with the characters that need quoting or escaping.
TEST(AutostartEntryText, ExecLineQuotesThePath) {
  struct Case {
    std::string program;
    std::string exec_line;
  };
  // The expected lines show two layers of escaping. Quote, backquote, dollar and backslash get a
  // backslash inside the quoted argument, and the backslashes are then escaped again for the
  // value, so one backslash in the path becomes four. A percent is doubled, and a newline becomes
  // the two characters backslash and n.
  const std::vector<Case> cases = {
      {"/usr/lib/kestrove/kestrove", R"(Exec="/usr/lib/kestrove/kestrove")"},
      {"/opt/my apps/kestrove", R"(Exec="/opt/my apps/kestrove")"},
      {"/opt/100%/kestrove", R"(Exec="/opt/100%%/kestrove")"},
      {"/opt/a\"b`c$d/kestrove", R"(Exec="/opt/a\\"b\\`c\\$d/kestrove")"},
      // One backslash: escaped for the argument, then again for the value.
      {"/opt/a\\b/kestrove", R"(Exec="/opt/a\\\\b/kestrove")"},
      {"/opt/a\nb/kestrove", R"(Exec="/opt/a\nb/kestrove")"},
      {"/opt/\xc3\xa9t\xc3\xa9/kestrove", "Exec=\"/opt/\xc3\xa9t\xc3\xa9/kestrove\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const auto text = autostart_entry_text(c.program);
    ASSERT_TRUE(text.ok()) << text.failure();
    // Only the header, the Exec line and the autostart key are checked. Each is looked for between
    // newlines, so only a whole line can match.
    EXPECT_TRUE(text.value().starts_with("[Desktop Entry]\nType=Application\nName=Kestrove\n"));
    EXPECT_NE(text.value().find("\n" + c.exec_line + "\n"), std::string::npos) << text.value();
    EXPECT_NE(text.value().find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos);
  }
}

TEST(AutostartEntryText, PathsThatCannotBeWritten) {
  // An empty path, a byte sequence that is not valid text, a carriage return and an escape
  // character all make the text a failure instead of an entry.
  for (const std::string& program : {std::string(""), std::string("/opt/\xff/kestrove"),
                                    std::string("/opt/a\rb/kestrove"), std::string("/opt/a\x1b/kestrove")}) {
    EXPECT_EQ(autostart_entry_text(program).failure(), "The app's path cannot be written in an autostart entry.");
  }
}

// Each test gets a fresh temporary folder as XDG_CONFIG_HOME. config_ is declared first so it
// exists before config_home_ reads its path.
class EnableAutostart : public ::testing::Test {
 protected:
  std::string entry() const { return config_ / "autostart/com.plovenik.kestrove.desktop"; }

  TempDir config_;
  EnvOverride config_home_{"XDG_CONFIG_HOME", config_.path()};
};

TEST_F(EnableAutostart, WritesAnEntryThatStartsThisProgram) {
  // The 0644 mode checked below is what comes out under this known umask of 022.
  UmaskOverride mask(022);
  ASSERT_TRUE(enable_autostart().ok());
  const auto program = executable_path();
  ASSERT_TRUE(program.has_value());
  // The file must hold exactly the text built from the running program's own path, with nothing
  // added.
  EXPECT_EQ(read_file(entry()), autostart_entry_text(*program).value());
  EXPECT_EQ(mode_of(entry()), 0644u);
}

// The entry as the desktop's own checker reads it (desktop-file-utils is
// one of the build's packages).
TEST_F(EnableAutostart, EntryPassesTheDesktopEntryChecker) {
  if (!std::filesystem::exists("/usr/bin/desktop-file-validate")) GTEST_SKIP() << "no desktop-file-validate";
  ASSERT_TRUE(enable_autostart().ok());
  // Standard error is folded into the pipe, so any warning from the checker counts: the test wants
  // both a zero exit status and empty output.
  const std::string command = "/usr/bin/desktop-file-validate '" + entry() + "' 2>&1";
  FILE* checker = ::popen(command.c_str(), "r");
  ASSERT_NE(checker, nullptr);
  std::string output;
  char buffer[512];
  while (size_t count = std::fread(buffer, 1, sizeof buffer, checker)) output.append(buffer, count);
  EXPECT_EQ(::pclose(checker), 0) << output;
  EXPECT_EQ(output, "");
}

TEST_F(EnableAutostart, LeavesAnExistingEntryAlone) {
  std::filesystem::create_directories(config_ / "autostart");
  // Switched off by the user in the session's start-up settings.
  const std::string switched_off = "[Desktop Entry]\nType=Application\nExec=kestrove\nHidden=true\n";
  // The entry is written with mode 0600 so the checks below can see that enabling changes neither
  // its text nor its mode.
  write_file(entry(), switched_off, 0600);
  EXPECT_TRUE(enable_autostart().ok());
  EXPECT_EQ(read_file(entry()), switched_off);
  EXPECT_EQ(mode_of(entry()), 0600u);

  // Also a link to an entry that is gone: the name is taken.
  std::filesystem::remove(entry());
  // A dangling symlink still takes the entry's name. Enabling succeeds without following the link,
  // so its target is never created.
  std::filesystem::create_symlink(config_ / "gone.desktop", entry());
  EXPECT_TRUE(enable_autostart().ok());
  EXPECT_FALSE(std::filesystem::exists(config_ / "gone.desktop"));
}

TEST_F(EnableAutostart, FolderThatCannotBeMade) {
  // A plain file where the autostart folder belongs makes creating the folder fail. The failure
  // text carries the system's error text.
  write_file(config_ / "autostart", "a file where the folder belongs");
  EXPECT_EQ(enable_autostart().failure(), "Could not write the autostart entry: Not a directory (os error 20)");
}

TEST(EnableAutostartWithoutHome, Fails) {
  // With both variables unset there is no entry path, so enabling fails with a text meant for the
  // user and writes nothing.
  EnvOverride home("HOME", std::nullopt);
  EnvOverride config_home("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(enable_autostart().failure(), "Your home folder could not be found.");
}

}  // namespace
}  // namespace kestrove
