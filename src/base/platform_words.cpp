#include "base/platform_words.h"

namespace kestrove {

const PlatformWords& macos_words() {
  static constexpr PlatformWords kWords{
      .page_words = "macos",
      .collector_token_not_saved = "Could not save the collector token in Keychain: ",
      .token_not_saved = "Could not save the token in Keychain: ",
  };
  return kWords;
}

const PlatformWords& linux_words() {
  static constexpr PlatformWords kWords{
      .page_words = "linux",
      .collector_token_not_saved = "Could not save the collector token in the keyring: ",
      .token_not_saved = "Could not save the token in the keyring: ",
  };
  return kWords;
}

}  // namespace kestrove
