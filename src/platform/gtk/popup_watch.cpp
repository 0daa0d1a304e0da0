/*
 * Counts, per process, the popup and drop-down menu windows mapped on the X11 screen. The
 * constructor adds a GDK filter to the root window with substructure events on, so each map, unmap
 * and destroy of a child window reaches seen(). mapped() keeps only override-redirect windows
 * whose _NET_WM_WINDOW_TYPE names a menu and whose _NET_WM_PID is set, and gone() undoes that.
 * windows_ and shown_ stay in step, and on_change_ is called only when a process's count moves
 * between zero and one.
 */
#include "platform/gtk/popup_watch.h"

#include <utility>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace kestrove {
namespace {

// The 32-bit values of `property` on `window` (at most `limit`), or none
// when it has no such property or is gone.
std::vector<unsigned long> property_of(Display* display, Window window, const char* property, Atom type,
                                       long limit) {
  GdkDisplay* gdk_display = gdk_x11_lookup_xdisplay(display);
  // The window may be gone before its property is read; the trap swallows that X error, and the
  // call then fails or returns no data.
  gdk_x11_display_error_trap_push(gdk_display);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, limit, False,
                                        type, &actual, &format, &count, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  std::vector<unsigned long> out;
  // A property of another type or format leaves the answer empty.
  if (status == Success && data != nullptr && actual == type && format == 32) {
    // Xlib hands 32-bit values as longs.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    out.assign(values, values + count);
  }
  if (data != nullptr) XFree(data);
  return out;
}

GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  static_cast<PopupWatch*>(self)->seen(xevent);
  return GDK_FILTER_CONTINUE;
}

}  // namespace

PopupWatch::PopupWatch(std::function<void(unsigned, bool)> on_change) : on_change_(std::move(on_change)) {
  GdkDisplay* display = gdk_display_get_default();
  // Off X11, root_ stays null, no filter is added and the destructor does nothing.
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  root_ = GDK_WINDOW(g_object_ref(gdk_get_default_root_window()));
  // Substructure events on the root report its children's maps, unmaps and destroys; the mask
  // already set is kept.
  gdk_window_set_events(root_, static_cast<GdkEventMask>(gdk_window_get_events(root_) | GDK_SUBSTRUCTURE_MASK));
  gdk_window_add_filter(root_, filter, this);
}

PopupWatch::~PopupWatch() {
  if (root_ == nullptr) return;
  gdk_window_remove_filter(root_, filter, this);
  g_object_unref(root_);
}

void PopupWatch::seen(void* data) {
  const auto* event = static_cast<const XEvent*>(data);
  switch (event->type) {
    case MapNotify:
      // Only override-redirect windows are considered on map; unmaps and destroys go to gone() for
      // any window, which ignores unknown ones.
      if (event->xmap.override_redirect) mapped(event->xmap.window);
      break;
    case UnmapNotify:
      gone(event->xunmap.window);
      break;
    case DestroyNotify:
      gone(event->xdestroywindow.window);
      break;
    default:
      break;
  }
}

void PopupWatch::mapped(unsigned long window) {
  Display* display = GDK_WINDOW_XDISPLAY(root_);
  bool menu = false;
  for (unsigned long type : property_of(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM, 8)) {
    for (const char* name : {"_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"}) {
      menu = menu || type == XInternAtom(display, name, False);
    }
  }
  if (!menu) return;
  const std::vector<unsigned long> pid = property_of(display, window, "_NET_WM_PID", XA_CARDINAL, 1);
  // A window mapped again while still recorded is not counted twice.
  if (pid.empty() || pid[0] == 0 || windows_.contains(window)) return;
  const auto process = static_cast<unsigned>(pid[0]);
  windows_[window] = process;
  // For example, a process mapping two menus goes 0→1 (on_change true), then 1→2 (silent); when
  // they go, 2→1 is silent and 1→0 erases it and calls on_change false.
  if (shown_[process]++ == 0 && on_change_) on_change_(process, true);
}

void PopupWatch::gone(unsigned long window) {
  const auto known = windows_.find(window);
  if (known == windows_.end()) return;
  const unsigned process = known->second;
  windows_.erase(known);
  if (--shown_[process] > 0) return;
  shown_.erase(process);
  if (on_change_) on_change_(process, false);
}

}  // namespace kestrove
