/*
 * Checks the macOS and Linux word sets: three texts in each, word for word, that no Linux text
 * mentions the Mac or its Keychain, and that platform_words() returns the set for the system the
 * build targets.
 */
#include "base/platform_words.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace kestrove {
namespace {

// One expected row: the set from its accessor and the three texts it must hold.
struct WordSet {
  const char* name;
  const PlatformWords& words;
  std::string_view page_words;
  std::string_view collector_token_not_saved;
  std::string_view token_not_saved;
};

TEST(PlatformWords, BothSetsWordForWord) {
  const std::vector<WordSet> sets = {
      {"macOS", macos_words(), "macos", "Could not save the collector token in Keychain: ",
       "Could not save the token in Keychain: "},
      {"Linux", linux_words(), "linux", "Could not save the collector token in the keyring: ",
       "Could not save the token in the keyring: "},
  };
  for (const WordSet& set : sets) {
    SCOPED_TRACE(set.name);
    EXPECT_EQ(set.words.page_words, set.page_words);
    EXPECT_EQ(set.words.collector_token_not_saved, set.collector_token_not_saved);
    EXPECT_EQ(set.words.token_not_saved, set.token_not_saved);
  }
}

TEST(PlatformWords, LinuxTextsNameNeitherTheMacNorItsKeychain) {
  const PlatformWords& words = linux_words();
  for (std::string_view text : {words.collector_token_not_saved, words.token_not_saved, words.page_stopped,
                                 words.page_graphics_failed, words.page_graphics_advice, words.keyring_missing,
                                 words.keyring_refused, words.keyring_locked, words.keyring_said}) {
    SCOPED_TRACE(std::string(text));
    // find is case-sensitive, so only these exact spellings are ruled out.
    EXPECT_EQ(text.find("Mac"), std::string_view::npos);
    EXPECT_EQ(text.find("Keychain"), std::string_view::npos);
  }
}

TEST(PlatformWords, ThisBuildUsesItsSystemsSet) {
#if defined(__APPLE__)
  const PlatformWords& expected = macos_words();
#else
  const PlatformWords& expected = linux_words();
#endif
  // Compares addresses, so platform_words() must return the very object the accessor returns, not
  // an equal copy.
  EXPECT_EQ(&platform_words(), &expected);
}

}  // namespace
}  // namespace kestrove
