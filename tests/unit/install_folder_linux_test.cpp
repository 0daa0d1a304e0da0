// Where the collector is installed on Linux: the XDG data folder.
#include <gtest/gtest.h>

#include "pairing/install.h"
#include "unit/test_support.h"

namespace kestrove {
namespace {

using testing::EnvOverride;

TEST(InstallFolder, UnderTheDataFolder) {
  struct Case {
    std::optional<std::string> home;
    std::optional<std::string> data_home;
    std::optional<std::string> folder;
  };
  const std::vector<Case> cases = {
      {"/home/ana", std::nullopt, "/home/ana/.local/share/kestrove"},
      {"/home/ana", "/srv/ana-data", "/srv/ana-data/kestrove"},
      {"/home/ana", "/srv/ana-data/", "/srv/ana-data/kestrove"},
      // Empty or relative values are not a data folder: the default applies.
      {"/home/ana", "", "/home/ana/.local/share/kestrove"},
      {"/home/ana", "data", "/home/ana/.local/share/kestrove"},
      {std::nullopt, "/srv/ana-data", "/srv/ana-data/kestrove"},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "data", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home.value_or("(no HOME)") + " / " + c.data_home.value_or("(no XDG_DATA_HOME)"));
    EnvOverride home("HOME", c.home);
    EnvOverride data_home("XDG_DATA_HOME", c.data_home);
    EXPECT_EQ(install_folder(), c.folder);
  }
}

TEST(InstallFolder, FailureNamesTheDataFolder) {
  EXPECT_STREQ(kInstallFolderFailure, "Could not create the app data folder: ");
}

}  // namespace
}  // namespace kestrove
