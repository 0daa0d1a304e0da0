// The setup window: an NSWindow with one WKWebView showing the page compiled
// into the app, served from memory under the app's own URL scheme.
//
// The page reaches native commands through a script message handler with
// replies, under the same page-visible name and call shape as on Linux.
// Calls are accepted only from the main frame of the app's own page; the
// view may navigate only within the app's origin, links the user follows to
// secure web addresses open in the browser, and everything else is refused.
// The page carries a restrictive Content-Security-Policy. When the page's
// web process ends, the page is loaded again; after three ends within a
// minute (desktop/page_restarts.h) the window shows a plain message instead.
//
// Main thread only. Plain C++ header.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/page_bridge.h"

namespace kestrove {

class SetupWindow {
 public:
  virtual ~SetupWindow() = default;
  // Shows the window and brings it, and the app, to the front; the page
  // keeps its state.
  virtual void present() = 0;
};

// Creates the window ("Kestrove setup", 720 x 680, at least 560 x 520,
// centred) and loads the page. `open_outside` gets the links the user
// follows out of the page; `on_closed` runs when the user closes the window,
// from -windowWillClose: (the owner lets the window go later, on the main
// queue, not from inside it).
// Answers nullptr when the window cannot be made.
std::unique_ptr<SetupWindow> create_setup_window(const PageCommandHandler& page_commands,
                                                 std::function<void(const std::string&)> open_outside,
                                                 std::function<void()> on_closed);

}  // namespace kestrove
