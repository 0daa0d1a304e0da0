// Which processes show a menu on the X11 screen: each popup or drop-down
// menu window that is mapped, by the process that set its _NET_WM_PID.
// Status-bar hosts built on libdbusmenu-gtk (xfce4-panel) ask AboutToShow
// as their menu opens but say nothing when it closes; their menu window
// going away says it. On other displays it sees nothing.
//
// Main thread only.
#pragma once

#include <functional>
#include <map>

typedef struct _GdkWindow GdkWindow;

namespace kestrove {

class PopupWatch {
 public:
  // `on_change(pid, shown)` is told when the process `pid` comes to show a
  // menu window (shown) or shows none any more.
  explicit PopupWatch(std::function<void(unsigned pid, bool shown)> on_change);
  ~PopupWatch();
  PopupWatch(const PopupWatch&) = delete;
  PopupWatch& operator=(const PopupWatch&) = delete;

  // Whether the process `pid` shows a menu window now.
  bool shows(unsigned pid) const { return shown_.contains(pid); }

  // An X event seen by GDK's filter (in popup_watch.cpp).
  void seen(void* xevent);

 private:
  void mapped(unsigned long window);
  void gone(unsigned long window);

  std::function<void(unsigned, bool)> on_change_;
  GdkWindow* root_ = nullptr;                 // the screen's root window, watched; null off X11
  std::map<unsigned long, unsigned> windows_;  // mapped menu windows and their processes
  std::map<unsigned, unsigned> shown_;         // processes and how many menu windows they show
};

}  // namespace kestrove
