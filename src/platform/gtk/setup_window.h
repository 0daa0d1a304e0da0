// The setup window: a GTK window with one WebKit view showing the page
// compiled into the app, served from memory under the app's own URI scheme.
// It lives in the window program (setup_window_main.cpp), never in the app.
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
#include <memory>
#include <string>

#include "shell/page_bridge.h"

namespace kestrove {

class SetupWindow {
 public:
  virtual ~SetupWindow() = default;
  // Shows the window and brings it to the front; the page keeps its state.
  // `activation_token` (may be empty) is the desktop's permission to do so.
  virtual void present(const std::string& activation_token) = 0;
};

struct SetupWindowHooks {
  // Runs when the user closes the window.
  std::function<void()> on_destroyed;
  // Runs when the page's process could not start and the window turned to
  // safe rendering (it did already when `safe_rendering` was set).
  std::function<void()> on_safe_rendering;
  // What the web engine's processes wrote to standard error lately.
  std::function<std::string()> engine_output;
  bool safe_rendering = false;
};

// Creates the window (720 x 680, at least 560 x 520, centred) and loads the
// page. Answers nullptr when the window cannot be made.
std::unique_ptr<SetupWindow> create_setup_window(const PageCommandHandler& page_commands, SetupWindowHooks hooks);

// Sets the environment of safe rendering (desktop/safe_rendering.h) for the
// web engine's processes started from now on.
void use_safe_rendering();

}  // namespace kestrove
