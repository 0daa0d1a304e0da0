#include "base/detached_process.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "test_support.h"

namespace kestrove {
namespace {

using testing::TempDir;

TEST(StartDetached, RunsTheProgramWithItsArgumentsWithoutWaiting) {
  TempDir dir;
  // The child waits for a file the test writes only after start_detached has
  // answered, so answering cannot have waited for the child.
  const std::string go = dir / "go";
  const std::string record = dir / "record";
  const std::string script = testing::write_script(
      dir / "helper",
      "while [ ! -e \"$1\" ]; do sleep 0.01; done\n"
      "printf '%s|' \"$@\" > \"$2.tmp\"\n"
      "mv \"$2.tmp\" \"$2\"");
  ASSERT_EQ(start_detached(script, {go, record, "two words", ""}), 0);
  testing::write_file(go, "");
  testing::await_file(record);
  EXPECT_EQ(testing::read_file(record), go + "|" + record + "|two words||");
}

TEST(StartDetached, ReportsAFailedStart) {
  TempDir dir;
  testing::write_file(dir / "not-executable", "#!/bin/sh\n", 0644);
  struct Case {
    std::string program;
    int error;
  } cases[] = {
      {dir / "missing", ENOENT},
      {"kestrove-no-such-program-anywhere", ENOENT},
      {dir / "not-executable", EACCES},
  };
  for (const Case& c : cases) EXPECT_EQ(start_detached(c.program, {"x"}), c.error) << c.program;
}

}  // namespace
}  // namespace kestrove
