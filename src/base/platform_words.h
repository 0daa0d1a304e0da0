// Words in user-facing texts that name the machine or its secret store, and
// so differ between the desktops the app runs on. Both sets live in one table
// (platform_words.cpp); the sibling files for each system pick the set their
// build uses.
#pragma once

#include <string_view>

namespace kestrove {

struct PlatformWords {
  // The name under which the setup page knows this set; the desktop hands it
  // to the page before the page's own script runs.
  std::string_view page_words;
  // Prefixes of failed token saves; the secret store's own text follows.
  std::string_view collector_token_not_saved;
  std::string_view token_not_saved;
  // Shown in the setup window in place of a page that kept stopping.
  std::string_view page_stopped;
  // Shown in its place when the page's process could not start because the
  // graphics stack could not be initialised (the engine's line goes between
  // the two).
  std::string_view page_graphics_failed;
  std::string_view page_graphics_advice;
  // Up front, in the setup page and on standard error, when the secret store
  // cannot be used: none runs on this desktop, it refused access, or it is
  // locked. Each says what to do.
  std::string_view keyring_missing;
  std::string_view keyring_refused;
  std::string_view keyring_locked;
  // Before the store's own text, after the notice.
  std::string_view keyring_said;
};

// macOS: the app's original wording (this Mac, Keychain).
const PlatformWords& macos_words();
// Linux: this computer, the keyring.
const PlatformWords& linux_words();

// The set of the system this build is for.
const PlatformWords& platform_words();

}  // namespace kestrove
