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
      .page_graphics_failed =
          "The setup page could not start: the graphics stack of this Mac could not be initialised, "
          "even with software rendering.",
      .page_graphics_advice =
          "Restart the Mac and open this window again with \u201cOpen project setup\u2026\u201d in the menu bar menu.",
      .keyring_missing =
          "The Keychain is not available, so Kestrove can neither read nor save the collector token. "
          "Restart the Mac, then open this window again.",
      .keyring_refused =
          "The Keychain refused access (a prompt was dismissed or access was denied), so Kestrove could not read "
          "the collector token and cannot tell whether this Mac is paired. "
          "Allow access when the Keychain asks, then open this window again.",
      .keyring_locked =
          "The Keychain is locked and was not unlocked, so Kestrove could not read the collector token and cannot "
          "tell whether this Mac is paired. Unlock it in Keychain Access, then open this window again.",
      .keyring_said = "The Keychain said: ",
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
      .page_graphics_failed =
          "The setup page could not start: the graphics stack (OpenGL/EGL) of this computer could not be "
          "initialised, even with software rendering.",
      .page_graphics_advice =
          "Try: install or repair the Mesa graphics drivers (packages libegl-mesa0 and libgl1-mesa-dri); on a "
          "virtual machine, install its guest additions or turn its 3D acceleration off or on; unset variables "
          "that point the graphics libraries elsewhere, such as LIBGL_DRIVERS_PATH or "
          "__EGL_VENDOR_LIBRARY_FILENAMES. Then open this window again with \u201cOpen project setup\u2026\u201d "
          "in the tray menu.",
      .keyring_missing =
          "No keyring is available on this desktop, so Kestrove can neither read nor save the collector token. "
          "Install and start a Secret Service keyring: gnome-keyring, KeePassXC (with its Secret Service "
          "integration turned on) or KWallet (with its Secret Service turned on). Then open this window again.",
      .keyring_refused =
          "The keyring on this desktop refused access (a prompt was dismissed or access was denied), so Kestrove "
          "could not read the collector token and cannot tell whether this computer is paired. "
          "Allow access when the keyring asks, then open this window again.",
      .keyring_locked =
          "The keyring on this desktop is locked and was not unlocked (its unlock prompt was dismissed, or none "
          "could be shown), so Kestrove could not read the collector token and cannot tell whether this "
          "computer is paired. Unlock the keyring (for example in Passwords and Keys), then open this window "
          "again.",
      .keyring_said = "The keyring said: ",
  };
  return kWords;
}

}  // namespace kestrove
