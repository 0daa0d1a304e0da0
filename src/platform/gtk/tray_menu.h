// The status-bar menu exported over D-Bus (com.canonical.dbusmenu) straight
// from a MenuModel, with libdbusmenu-glib's server: no GtkMenu in between.
//
// A new menu is compared with the one shown and only the difference is sent:
// an equal menu sends nothing, a few changed, added or removed entries are
// edited in place (the other items keep their D-Bus ids, and a menu the user
// has open stays open). Entries that leave are hidden (the dbusmenu
// "visible" property) and entries that come show a hidden item at their
// place where there is one (see desktop/menu_slots.h): hosts that rebuild,
// and so close, an open menu on a new layout get only property changes for
// lines that come and go. While a host has the menu open (from its
// AboutToShow or "opened" to its "closed", until its menu window goes or
// one of its items is chosen, or a while after AboutToShow for hosts that
// say and show none of these) the menu takes only what that host redraws
// in an open menu (open_menu_redraw, by the program that sent "opened" and
// the session); the rest waits and is shown when the menu closes. A change
// too large to edit in place is built as a new tree in slices between other
// main-loop work and then shown in one step, so a long menu never holds up
// the loop for long.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/menu_model.h"
#include "desktop/menu_slots.h"

typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMessage GDBusMessage;

namespace kestrove {

class TrayMenu {
 public:
  // Exports an empty menu at `object_path` on the session bus. Choices go to
  // `on_action` with the entry's id.
  TrayMenu(const std::string& object_path, std::function<void(const std::string&)> on_action);
  ~TrayMenu();
  TrayMenu(const TrayMenu&) = delete;
  TrayMenu& operator=(const TrayMenu&) = delete;

  // The host that had the menu open went away without closing it.
  void host_gone() { menu_event("closed"); }

  // The process `pid` shows a menu window on the screen (`shown`) or no
  // longer does (see popup_watch.h): for a host that never says "closed",
  // its menu window going away says that its menu closed.
  void host_menu_window(unsigned pid, bool shown);

  // Shows `menu`: at once when it is a small change, otherwise when the new
  // tree is complete (a later call before then wins).
  void show(const MenuModel& menu);

  // Who calls the menu (in tray_menu.cpp).
  struct Callers;

  // Changes at most this many entries in place; more make a new tree.
  static constexpr std::size_t kInPlaceLimit = 256;
  // Keeps at most this many hidden items; more are removed (a new layout).
  static constexpr std::size_t kHiddenLimit = 32;

 private:
  struct Build;
  static int build_slice(void* self);
  void finish_build();
  void cancel_build();
  void free_retired();
  DbusmenuMenuitem* new_item(const MenuEntry& entry);
  void watch_root(DbusmenuMenuitem* root);
  void menu_event(const char* name);
  bool menu_open() const;
  void wait_for_close();  // (re)starts the time after which the open menu counts as closed
  void close_soon();      // an item was chosen: the open menu closed
  static int closed_by_source(void* self);  // close_source_'s end: the menu counts as closed
  void apply(const SlotEdits& edits);
  static GDBusMessage* watch_callers(GDBusConnection* bus, GDBusMessage* message, int incoming, void* callers);

  std::function<void(const std::string&)> on_action_;
  DbusmenuServer* server_ = nullptr;
  DbusmenuMenuitem* root_ = nullptr;
  std::vector<DbusmenuMenuitem*> items_;  // the root's children, in order (owned by the root)
  MenuSlots shown_;                        // what items_ show, hidden ones included
  Build* build_ = nullptr;                 // a new tree being built, or none
  DbusmenuMenuitem* retired_ = nullptr;    // a replaced tree, freed once hosts have read the new one
  unsigned retire_source_ = 0;
  unsigned close_source_ = 0;        // while a host has the menu open: when it counts as closed
  bool says_closed_ = false;         // whether that host says "closed" or its menu window is seen (else the timer closes it)
  unsigned opener_pid_ = 0;          // the process of the host that has it open, 0 when not known
  std::set<unsigned> menu_windows_;  // processes that show a menu window now
  OpenMenuRedraw redraw_;            // what the host that opened it redraws
  DesktopSession session_;           // the desktop's session (hosts differ between X11 and Wayland)
  std::size_t open_width_ = 0;       // menu_width of what it showed when it opened
  std::optional<MenuModel> held_;    // a menu waiting for the open one to close
  GDBusConnection* bus_ = nullptr;   // the session bus the menu is served on, or none
  unsigned filter_id_ = 0;
  std::shared_ptr<Callers> callers_;  // who calls the menu, and their programs
};

}  // namespace kestrove
