#include "base/platform_words.h"

namespace kestrove {

const PlatformWords& macos_words() {
  static constexpr PlatformWords kWords{
      .page_words = "macos",
      .collector_token_not_saved = "Could not save the collector token in Keychain: ",
      .token_not_saved = "Could not save the token in Keychain: ",
      .page_stopped =
          "The setup page stopped working several times and was not reloaded again.\n"
          "Close this window and open it again with \u201cOpen project setup\u2026\u201d in the menu bar menu.",
  };
  return kWords;
}

const PlatformWords& linux_words() {
  static constexpr PlatformWords kWords{
      .page_words = "linux",
      .collector_token_not_saved = "Could not save the collector token in the keyring: ",
      .token_not_saved = "Could not save the token in the keyring: ",
      .page_stopped =
          "The setup page stopped working several times and was not reloaded again.\n"
          "Close this window and open it again with \u201cOpen project setup\u2026\u201d in the tray menu.",
  };
  return kWords;
}

}  // namespace kestrove
