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

// Creates the window (720 x 680, at least 560 x 520, centred) and loads the
// page; `on_destroyed` runs when the user closes it. Answers nullptr when
// the window cannot be made.
std::unique_ptr<SetupWindow> create_setup_window(const PageCommandHandler& page_commands,
                                                 const std::function<void()>& on_destroyed);

}  // namespace kestrove
