#include "platform/gtk/tray_menu.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include <gio/gio.h>
#include <glib.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include "base/display_text.h"
#include "base/text.h"
#include "desktop/menu_edits.h"
#include "desktop/menu_slots.h"
#include "platform/gtk/bus_process.h"

namespace kestrove {
namespace {

constexpr const char* kIdKey = "kestrove-id";
// One slice of a new tree's build runs for about this long before the loop
// gets to do other work.
constexpr gint64 kSliceMicroseconds = 8000;

// A label as D-Bus carries it: valid UTF-8 (GVariant refuses anything else)
// and bounded. A lone "_" is a mnemonic marker for dbusmenu hosts; doubling
// it shows the text as it is.
std::string label_of(const std::string& text) {
  // Cut first (a collector's flood may be huge), then cut again what
  // replacing bad bytes made longer.
  const std::string shown = display_text(decode_utf8_lossy(display_text(text)));
  std::string out;
  out.reserve(shown.size());
  for (char c : shown) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// Brings `item` from showing `from` to showing `to` (both plain items),
// touching only what differs, so hosts are sent only real changes.
void update_item(DbusmenuMenuitem* item, const MenuEntry* from, const MenuEntry& to) {
  if (from == nullptr || from->text != to.text) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, label_of(to.text).c_str());
  }
  if (from == nullptr ? !to.enabled : from->enabled != to.enabled) {
    dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, to.enabled);
  }
  if (from == nullptr || from->id != to.id) {
    g_object_set_data_full(G_OBJECT(item), kIdKey, g_strdup(to.id.c_str()), g_free);
  }
}

DbusmenuMenuitem* new_root() {
  DbusmenuMenuitem* root = dbusmenu_menuitem_new_with_id(0);
  dbusmenu_menuitem_set_root(root, TRUE);
  return root;
}

}  // namespace

// A new tree in the making: the entries still to add are target[0, pending),
// added from the back so that each is put at the front of the list.
struct TrayMenu::Build {
  MenuModel target;
  DbusmenuMenuitem* root = nullptr;
  std::vector<DbusmenuMenuitem*> items;
  std::size_t pending = 0;
  guint source = 0;
};

// Who calls the menu over D-Bus. The bus's filter (on GDBus's own thread)
// notes each caller and which one last sent an event (the host opening the
// menu sends "opened"); the main thread asks the bus for each new caller's
// process and keeps its program name.
struct TrayMenu::Callers {
  // At most this many callers are kept (hosts are a handful); past that all
  // are forgotten and looked up again as they call, so hosts that restart
  // for months still get their names.
  static constexpr std::size_t kLimit = 64;
  std::string path;
  std::mutex lock;        // guards the two below
  std::string opener;     // the unique name that last sent an event
  std::set<std::string> seen;
  // Main thread only.
  std::map<std::string, BusProcess> programs;
  bool alive = true;
};

namespace {

void look_up_program(const std::shared_ptr<TrayMenu::Callers>& callers, GDBusConnection* bus,
                     const std::string& name) {
  look_up_bus_process(bus, name, nullptr, [callers, name](BusProcess process) {
    if (!callers->alive) return;
    auto& programs = callers->programs;
    if (programs.size() >= TrayMenu::Callers::kLimit) programs.clear();
    programs[name] = std::move(process);
  });
}

}  // namespace

GDBusMessage* TrayMenu::watch_callers(GDBusConnection* bus, GDBusMessage* message, int incoming, void* data) {
  auto& callers = *static_cast<std::shared_ptr<Callers>*>(data);
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
      g_strcmp0(g_dbus_message_get_interface(message), "com.canonical.dbusmenu") != 0 ||
      g_strcmp0(g_dbus_message_get_path(message), callers->path.c_str()) != 0) {
    return message;
  }
  const char* sender = g_dbus_message_get_sender(message);
  if (sender == nullptr) return message;
  const char* member = g_dbus_message_get_member(message);
  std::lock_guard<std::mutex> hold(callers->lock);
  if (g_str_has_prefix(member, "Event") || g_str_has_prefix(member, "AboutToShow")) callers->opener = sender;
  if (callers->seen.size() >= Callers::kLimit && !callers->seen.contains(sender)) callers->seen.clear();
  if (callers->seen.insert(sender).second) {
    struct Lookup {
      std::shared_ptr<Callers> callers;
      GDBusConnection* bus;
      std::string name;
    };
    g_idle_add(
        +[](gpointer data) -> gboolean {
          std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
          look_up_program(lookup->callers, lookup->bus, lookup->name);
          g_object_unref(lookup->bus);
          return G_SOURCE_REMOVE;
        },
        new Lookup{callers, G_DBUS_CONNECTION(g_object_ref(bus)), sender});
  }
  return message;
}

TrayMenu::TrayMenu(const std::string& object_path, std::function<void(const std::string&)> on_action)
    : on_action_(std::move(on_action)),
      session_(desktop_session(g_getenv("XDG_SESSION_TYPE"), g_getenv("WAYLAND_DISPLAY"))) {
  server_ = dbusmenu_server_new(object_path.c_str());
  root_ = new_root();
  watch_root(root_);
  dbusmenu_server_set_root(server_, root_);
  callers_ = std::make_shared<Callers>();
  callers_->path = object_path;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_ != nullptr) {
    filter_id_ = g_dbus_connection_add_filter(
        bus_, watch_callers, new std::shared_ptr<Callers>(callers_),
        +[](gpointer data) { delete static_cast<std::shared_ptr<Callers>*>(data); });
  }
}

TrayMenu::~TrayMenu() {
  if (close_source_ != 0) g_source_remove(close_source_);
  callers_->alive = false;
  if (bus_ != nullptr) {
    g_dbus_connection_remove_filter(bus_, filter_id_);
    g_object_unref(bus_);
  }
  cancel_build();
  free_retired();
  g_object_unref(server_);
  g_object_unref(root_);
}

DbusmenuMenuitem* TrayMenu::new_item(const MenuEntry& entry) {
  DbusmenuMenuitem* item = dbusmenu_menuitem_new();
  if (entry.kind == MenuEntry::Kind::kSeparator) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
    return item;
  }
  update_item(item, nullptr, entry);
  g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                   G_CALLBACK(+[](DbusmenuMenuitem* chosen, guint, gpointer data) {
                     auto* self = static_cast<TrayMenu*>(data);
                     const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(chosen), kIdKey));
                     self->close_soon();
                     if (id != nullptr && self->on_action_) self->on_action_(id);
                   }),
                   this);
  return item;
}

void TrayMenu::show(const MenuModel& full) {
  cancel_build();  // a newer menu wins over one still being built
  const MenuModel menu = bounded_menu(full);
  held_.reset();
  const bool open = menu_open();
  // Menus whose lengths differ by more than the limit need more edits than
  // that: no need to find them (a long menu and the placeholder).
  const auto visible = static_cast<std::size_t>(
      std::count_if(shown_.begin(), shown_.end(), [](const MenuSlot& slot) { return slot.visible; }));
  if (std::max(visible, menu.size()) - std::min(visible, menu.size()) <= kInPlaceLimit) {
    const SlotEdits edits = slot_edits(shown_, menu, kHiddenLimit);
    if (edits.empty()) return;
    if (edits.size() <= kInPlaceLimit) {
      if (!open) {
        apply(edits);
        return;
      }
      OpenMenuEdits plan = open_menu_edits(shown_, edits, redraw_, open_width_);
      apply(plan.now);
      if (plan.later) held_ = menu;
      return;
    }
  }
  if (open && !redraw_.layout) {
    held_ = menu;
    return;
  }
  build_ = new Build{menu, new_root(), std::vector<DbusmenuMenuitem*>(menu.size()), menu.size(), 0};
  watch_root(build_->root);
  if (build_slice(this) == G_SOURCE_CONTINUE) {
    build_->source = g_idle_add(build_slice, this);
  }
}

void TrayMenu::apply(const SlotEdits& edits) {
  for (const SlotEdit& edit : edits) {
    switch (edit.kind) {
      case SlotEdit::Kind::kChange:
        update_item(items_[edit.index], &shown_[edit.index].entry, edit.entry);
        break;
      case SlotEdit::Kind::kShow:
      case SlotEdit::Kind::kHide:
        dbusmenu_menuitem_property_set_bool(items_[edit.index], DBUSMENU_MENUITEM_PROP_VISIBLE,
                                            edit.kind == SlotEdit::Kind::kShow);
        break;
      case SlotEdit::Kind::kInsert: {
        DbusmenuMenuitem* item = new_item(edit.entry);
        dbusmenu_menuitem_child_add_position(root_, item, static_cast<guint>(edit.index));
        g_object_unref(item);  // the root holds it now
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(edit.index), item);
        break;
      }
      case SlotEdit::Kind::kRemove:
        dbusmenu_menuitem_child_delete(root_, items_[edit.index]);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(edit.index));
        break;
    }
  }
  apply_slot_edits(shown_, edits);
}

int TrayMenu::build_slice(void* data) {
  auto* self = static_cast<TrayMenu*>(data);
  Build& build = *self->build_;
  const gint64 end = g_get_monotonic_time() + kSliceMicroseconds;
  while (build.pending > 0) {
    const std::size_t i = --build.pending;
    DbusmenuMenuitem* item = self->new_item(build.target[i]);
    // Prepending scans the list once; appending would walk it three times.
    dbusmenu_menuitem_child_prepend(build.root, item);
    g_object_unref(item);
    build.items[i] = item;
    if (build.pending % 64 == 0 && g_get_monotonic_time() >= end) break;
  }
  if (build.pending > 0) return G_SOURCE_CONTINUE;
  build.source = 0;
  self->finish_build();
  return G_SOURCE_REMOVE;
}

void TrayMenu::watch_root(DbusmenuMenuitem* root) {
  g_signal_connect(root, DBUSMENU_MENUITEM_SIGNAL_EVENT,
                   G_CALLBACK(+[](DbusmenuMenuitem*, const char* name, GVariant*, guint, gpointer self) -> gboolean {
                     static_cast<TrayMenu*>(self)->menu_event(name);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(root, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW,
                   G_CALLBACK(+[](DbusmenuMenuitem*, gpointer self) -> gboolean {
                     static_cast<TrayMenu*>(self)->menu_event("about-to-show");
                     return FALSE;
                   }),
                   this);
}

void TrayMenu::menu_event(const char* name) {
  // Qt hosts and GNOME Shell say "opened" and "closed"; GTK hosts built on
  // libdbusmenu-gtk (xfce4-panel, waybar) only ask AboutToShow as the menu
  // opens, at every opening, and say nothing when it closes. On X11 their
  // menu window going away says it (host_menu_window), and a chosen item
  // closes it (close_soon); else their menu counts as open for a while.
  // Answering AboutToShow with "update needed" would not help: they draw
  // the menu they have without waiting for the answer.
  const bool opened = g_strcmp0(name, "opened") == 0;
  if (opened || g_strcmp0(name, "about-to-show") == 0) {
    if (!menu_open()) {
      std::string opener;
      {
        std::lock_guard<std::mutex> hold(callers_->lock);
        opener = callers_->opener;
      }
      const auto known = callers_->programs.find(opener);
      const BusProcess process = known == callers_->programs.end() ? BusProcess{} : known->second;
      redraw_ = open_menu_redraw(process.program, session_);
      open_width_ = menu_width(shown_);
      opener_pid_ = process.pid;
      says_closed_ = false;
      g_debug("the menu was opened by %s (%s)", opener.c_str(), process.program.c_str());
    } else if (!opened && says_closed_) {
      return;  // the "opened" that follows counts
    }
    says_closed_ = says_closed_ || opened || (opener_pid_ != 0 && menu_windows_.contains(opener_pid_));
    wait_for_close();
  } else if (g_strcmp0(name, "closed") == 0) {
    g_debug("the menu was closed");
    if (close_source_ != 0) g_source_remove(close_source_);
    close_source_ = 0;
    if (held_) {
      MenuModel menu = std::move(*held_);
      held_.reset();
      show(menu);
    }
  }
}

int TrayMenu::closed_by_source(void* self) {
  static_cast<TrayMenu*>(self)->close_source_ = 0;
  static_cast<TrayMenu*>(self)->menu_event("closed");
  return G_SOURCE_REMOVE;
}

void TrayMenu::wait_for_close() {
  constexpr guint kSaidCloseSeconds = 300;   // a host that will say "closed", or whose window is seen, but never did
  constexpr guint kUnsaidCloseSeconds = 15;  // a host that does neither
  if (close_source_ != 0) g_source_remove(close_source_);
  close_source_ = g_timeout_add_seconds(
      says_closed_ ? kSaidCloseSeconds : kUnsaidCloseSeconds,
      closed_by_source, this);
}

void TrayMenu::host_menu_window(unsigned pid, bool shown) {
  if (menu_windows_.size() >= Callers::kLimit && !menu_windows_.contains(pid)) menu_windows_.clear();
  if (shown) {
    menu_windows_.insert(pid);
  } else {
    menu_windows_.erase(pid);
  }
  if (!menu_open() || pid == 0 || pid != opener_pid_) return;
  if (!shown) {
    g_debug("the menu's window went");
    menu_event("closed");
  } else if (!says_closed_) {
    says_closed_ = true;  // its window going away will say it closed
    wait_for_close();
  }
}

void TrayMenu::close_soon() {
  // A chosen item closes the menu in every host: a GTK host hides it before
  // it sends "clicked", and says nothing more. What waited goes out once
  // the choice has been acted on (its own news waits with the rest), so the
  // next opening shows it. The menu counts as open until then: the choice
  // may end the app, and this item may be gone after a held menu is shown.
  if (!menu_open()) return;
  g_source_remove(close_source_);
  close_source_ = g_idle_add(
      closed_by_source, this);
}

bool TrayMenu::menu_open() const { return close_source_ != 0; }

void TrayMenu::finish_build() {
  Build* build = build_;
  build_ = nullptr;
  dbusmenu_server_set_root(server_, build->root);
  // Freeing a long tree takes a while: it waits until hosts have had the
  // new menu (they read it as soon as it is announced).
  free_retired();
  retired_ = root_;
  retire_source_ = g_timeout_add(
      250,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<TrayMenu*>(data);
        self->retire_source_ = 0;
        self->free_retired();
        return G_SOURCE_REMOVE;
      },
      this);
  root_ = build->root;
  items_ = std::move(build->items);
  shown_.clear();
  shown_.reserve(build->target.size());
  for (MenuEntry& entry : build->target) shown_.push_back({std::move(entry), true});
  delete build;
}

void TrayMenu::free_retired() {
  if (retire_source_ != 0) g_source_remove(retire_source_);
  retire_source_ = 0;
  if (retired_ != nullptr) g_object_unref(retired_);
  retired_ = nullptr;
}

void TrayMenu::cancel_build() {
  if (build_ == nullptr) return;
  if (build_->source != 0) g_source_remove(build_->source);
  g_object_unref(build_->root);
  delete build_;
  build_ = nullptr;
}

}  // namespace kestrove
