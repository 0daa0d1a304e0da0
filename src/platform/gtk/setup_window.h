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
#include <memory>

#include "platform/gtk/gtk_desktop.h"

typedef struct _GtkWidget GtkWidget;

namespace kestrove {

class SetupWindow {
 public:
  // Creates the window (720 x 680, at least 560 x 520, centred) and loads
  // the page. `on_destroyed` runs when the user closes it. Answers nullptr
  // when the window cannot be made.
  static std::unique_ptr<SetupWindow> create(PageCommandHandler page_commands, std::function<void()> on_destroyed);
  ~SetupWindow();

  // Shows the window and brings it to the front; the page keeps its state.
  void present();

  struct Private;

 private:
  explicit SetupWindow(std::unique_ptr<Private> p);
  std::unique_ptr<Private> p_;
};

}  // namespace kestrove
