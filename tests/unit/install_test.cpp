#include "pairing/install.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/spawn_support.h"

#include "unit/file_mode.h"
#include "unit/test_support.h"

extern char** environ;

namespace kestrove {
namespace {

using testing::EnvOverride;
using testing::file_identity;
using testing::mode_of;
using testing::probe;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::write_script;

class InstallCollector : public ::testing::Test {
 protected:
  std::string folder() const { return install_folder().value(); }
  std::string installed() const { return folder() + "/kestrove-collector"; }
  void use_collector(const std::string& path) { collector_.emplace("KESTROVE_COLLECTOR_BIN", path); }

  // A collector whose `install` records how it was run, writes `err` to
  // standard error and ends with `ending` (a shell command such as "exit 3").
  std::string fixture(const std::string& err, const std::string& ending) {
    const std::string script = write_script(
        work_ / "collector",
        probe() + " '" + log() + ".stdin' id 0\n" +
            "printf '%s|%s|%s\\n' \"$0\" \"$*\" \"$(cat '" + log() + ".stdin')\" >> '" + log() + "'\n" +
            "printf '" + err + "' >&2\n" + ending);
    use_collector(script);
    return script;
  }
  std::string log() const { return work_ / "runs"; }

  TempDir home_;
  TempDir work_;
  EnvOverride home_variable_{"HOME", home_.path()};
  std::optional<EnvOverride> collector_;
};

TEST_F(InstallCollector, OutcomeOfTheInstallRun) {
  struct Case {
    std::string err;
    std::string ending;
    std::optional<std::string> failure;
  };
  const std::vector<Case> cases = {
      {"only a warning", "exit 0", std::nullopt},
      {"  could not load the agent  \\n", "exit 3", "could not load the agent"},
      {"", "exit 1", "Could not enable automatic collection."},
      {" \\t\\n ", "exit 1", "Could not enable automatic collection."},
      {"killed on the way", "kill -9 $$", "killed on the way"},
      {"bad byte \\377", "exit 2", "bad byte \xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err + " / " + c.ending);
    fixture(c.err, c.ending);
    const Status status = install_collector();
    EXPECT_EQ(status.ok() ? std::optional<std::string>() : status.failure(), c.failure);
  }
}

TEST_F(InstallCollector, CopiesThenRunsTheCopyWithInstallAndNoInput) {
  const std::string source = fixture("", "exit 0");
  ::chmod(source.c_str(), 0700);
  const Status status = install_collector();
  ASSERT_TRUE(status.ok()) << status.failure();

  EXPECT_EQ(read_file(installed()), read_file(source));
  EXPECT_EQ(mode_of(installed()), 0755u);
  EXPECT_EQ(mode_of(source), 0700u);
  EXPECT_EQ(read_file(log()), installed() + "|install|" + file_identity("/dev/null") + "\n");
  // Only the collector is left in the folder: no temporary file.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder())) {
    names.push_back(entry.path().filename());
  }
  EXPECT_EQ(names, std::vector<std::string>{"kestrove-collector"});
}

// A source without owner write (or owner execute) is copied all the same:
// the copy has its bytes and mode 0755, whichever way it was made.
TEST_F(InstallCollector, SourceModeDoesNotCarryOver) {
  const std::string source = fixture("", "exit 0");
  for (const mode_t mode : {0555, 0500, 0444, 0400}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(source.c_str(), mode), 0);
    const Status status = install_collector();
    ASSERT_TRUE(status.ok()) << status.failure();
    EXPECT_EQ(read_file(installed()), read_file(source));
    EXPECT_EQ(mode_of(installed()), 0755u);
    EXPECT_EQ(mode_of(source), mode);
  }
}

TEST_F(InstallCollector, EveryCallCopiesAndRunsAgain) {
  fixture("", "exit 0");
  ASSERT_TRUE(install_collector().ok());
  const std::string changed = fixture("", "# a newer collector\nexit 0");
  ASSERT_TRUE(install_collector().ok());
  EXPECT_EQ(read_file(installed()), read_file(changed));
  const std::string run = installed() + "|install|" + file_identity("/dev/null") + "\n";
  EXPECT_EQ(read_file(log()), run + run);
}

TEST_F(InstallCollector, SymlinkToACollectorInstallsTheFileItself) {
  const std::string target = fixture("", "exit 0");
  std::filesystem::create_symlink(target, work_ / "link");
  use_collector(work_ / "link");
  ASSERT_TRUE(install_collector().ok());
  EXPECT_FALSE(std::filesystem::is_symlink(installed()));
  EXPECT_EQ(read_file(installed()), read_file(target));
}

TEST_F(InstallCollector, SourceThatCannotBeCopied) {
  std::filesystem::create_directories(work_ / "folder");
  ::mkfifo((work_ / "fifo").c_str(), 0600);
  struct Case {
    std::string source;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {work_ / "folder",
       "Could not install the collector: the source path is neither a regular file nor a symlink to "
       "a regular file"},
      {work_ / "fifo",
       "Could not install the collector: the source path is neither a regular file nor a symlink to "
       "a regular file"},
      {work_ / "missing", "Could not install the collector: No such file or directory (os error 2)"},
      {"", "Could not install the collector: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    use_collector(c.source);
    EXPECT_EQ(install_collector().failure(), c.failure);
    EXPECT_FALSE(std::filesystem::exists(installed()));
  }
  // The folder was made all the same, and no temporary file stays in it.
  EXPECT_TRUE(std::filesystem::is_empty(folder()));
}

TEST_F(InstallCollector, InstalledCopyThatCannotStart) {
  // Not a script and not a program: the start itself fails.
  write_file(work_ / "collector", "plain text\n", 0755);
  use_collector(work_ / "collector");
  EXPECT_EQ(install_collector().failure(), "Exec format error (os error 8)");
}

TEST_F(InstallCollector, FolderThatCannotBeCreated) {
  fixture("", "exit 0");
  const std::filesystem::path parent = std::filesystem::path(folder()).parent_path();
  std::filesystem::create_directories(parent.parent_path());
  write_file(parent, "a file where the folder belongs");
  EXPECT_EQ(install_collector().failure(),
            std::string(kInstallFolderFailure) + "Not a directory (os error 20)");
}

TEST_F(InstallCollector, FolderAtTheInstalledPath) {
  fixture("", "exit 0");
  std::filesystem::create_directories(installed() + "/inside");
  EXPECT_EQ(install_collector().failure(), "Could not install the collector: Is a directory (os error 21)");
  EXPECT_EQ(std::filesystem::directory_iterator(folder())->path().filename(), "kestrove-collector");
}

// Writing into a program that is running fails with "Text file busy"; the
// copy goes to a new file renamed over it, so installing works while the
// installed collector runs.
TEST_F(InstallCollector, ReplacesACopyThatIsRunning) {
  EnvOverride demo_state("KESTROVE_DEMO_STATE", work_ / "demo-state");
  use_collector(KESTROVE_DEMO_COLLECTOR);
  ASSERT_TRUE(install_collector().ok());

  // The installed copy waits for the end of its input.
  int input[2];
  ASSERT_EQ(open_cloexec_pipe(input), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string program = installed();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("pair-check"), nullptr};
  pid_t running = 0;
  ASSERT_EQ(::posix_spawn(&running, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  // What an in-place copy would run into.
  const int in_place = ::open(program.c_str(), O_WRONLY | O_CLOEXEC);
  const int in_place_error = errno;
  if (in_place >= 0) ::close(in_place);

  const Status again = install_collector();
  ::close(input[1]);
  int wait_status = 0;
  ::waitpid(running, &wait_status, 0);

#if defined(__linux__)
  // Linux refuses to open a running program for writing.
  EXPECT_EQ(in_place, -1);
  EXPECT_EQ(in_place_error, ETXTBSY);
#else
  (void)in_place_error;
#endif
  ASSERT_TRUE(again.ok()) << again.failure();
  EXPECT_EQ(read_file(installed()), read_file(KESTROVE_DEMO_COLLECTOR));
  EXPECT_EQ(mode_of(installed()), 0755u);
}

TEST(InstallCollectorWithoutHome, Fails) {
  EnvOverride home("HOME", std::nullopt);
  EnvOverride data("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(install_folder(), std::nullopt);
  EXPECT_EQ(install_collector().failure(), "Your home folder could not be found.");
}

}  // namespace
}  // namespace kestrove
