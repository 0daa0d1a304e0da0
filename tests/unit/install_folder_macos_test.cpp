// Where the collector is installed on macOS: the user's Application Support
// folder, with the macOS failure text.
#include <gtest/gtest.h>

#include "pairing/install.h"
#include "unit/test_support.h"

namespace kestrove {
namespace {

using testing::EnvOverride;

TEST(InstallFolder, UnderApplicationSupport) {
  struct Case {
    std::optional<std::string> home;
    std::optional<std::string> folder;
  };
  const std::vector<Case> cases = {
      {"/Users/ana", "/Users/ana/Library/Application Support/Kestrove"},
      {"/Users/ana/", "/Users/ana/Library/Application Support/Kestrove"},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home.value_or("(no HOME)"));
    EnvOverride home("HOME", c.home);
    // The XDG data folder means nothing here.
    EnvOverride data_home("XDG_DATA_HOME", "/srv/ana-data");
    EXPECT_EQ(install_folder(), c.folder);
  }
}

TEST(InstallFolder, FailureNamesTheSupportFolder) {
  EXPECT_STREQ(kInstallFolderFailure, "Could not create the app support folder: ");
}

}  // namespace
}  // namespace kestrove
