// The setup window's program follows the desktop's light or dark style
// (desktop/color_scheme.h): GTK's dark variant, which the window's title bar
// and the page's prefers-color-scheme follow, is set from the desktop
// portal's color-scheme at start and again whenever it changes.
#pragma once

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;
typedef struct _GVariant GVariant;

namespace kestrove {

enum class ColorScheme;

// Main thread, after gtk_init. Asks the portal without waiting (the window
// opens at once, as the user's own settings have it) and applies its answer
// when it comes; without a portal nothing changes.
class PortalColorScheme {
 public:
  PortalColorScheme();
  ~PortalColorScheme();
  PortalColorScheme(const PortalColorScheme&) = delete;
  PortalColorScheme& operator=(const PortalColorScheme&) = delete;

 private:
  void read(const char* method);
  void answered(const char* method, GVariant* reply, bool unknown_method);
  void apply(GVariant* value);

  GDBusConnection* bus_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  unsigned changes_ = 0;   // the SettingChanged subscription
  bool user_dark_ = false;  // GTK's dark variant as the user's settings chose it
  bool changed_ = false;    // a change came before the first answer: it wins
};

}  // namespace kestrove
