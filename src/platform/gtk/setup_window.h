// The setup window: a GTK window with one WebKit view showing the page
// compiled into the app, served from memory under the app's own URI scheme.
//
// The page reaches native commands through a script message handler with
// replies. Calls are accepted only while the view shows the app's own page:
// the view may navigate only within the app's scheme (other navigations, new
// windows and frames are refused) and the page carries a restrictive
// Content-Security-Policy.
//
// Main thread only.
#pragma once

#include <functional>

#include "platform/gtk/gtk_desktop.h"

namespace kestrove {

// Lives in its own loadable module (kestrove-setup-window.so), so that the
// web engine is loaded only when the window is first opened: a tray that
// sits idle for weeks never pays its start-up time and memory.
class SetupWindow {
 public:
  virtual ~SetupWindow() = default;
  // Shows the window and brings it to the front; the page keeps its state.
  virtual void present() = 0;
};

// The module's one entry point. Creates the window (720 x 680, at least
// 560 x 520, centred) and loads the page; `on_destroyed` runs when the user
// closes it. Answers nullptr when the window cannot be made.
using CreateSetupWindowFn = SetupWindow* (*)(const PageCommandHandler& page_commands,
                                             const std::function<void()>& on_destroyed);
inline constexpr const char* kSetupWindowModule = "kestrove-setup-window";
inline constexpr const char* kCreateSetupWindowSymbol = "kestrove_create_setup_window";

}  // namespace kestrove
