#include "platform/gtk/tray_menu.h"

#include <algorithm>

#include <glib.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include "base/display_text.h"
#include "base/text.h"
#include "desktop/menu_edits.h"
#include "desktop/menu_slots.h"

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

TrayMenu::TrayMenu(const std::string& object_path, std::function<void(const std::string&)> on_action)
    : on_action_(std::move(on_action)) {
  server_ = dbusmenu_server_new(object_path.c_str());
  root_ = new_root();
  watch_root(root_);
  dbusmenu_server_set_root(server_, root_);
}

TrayMenu::~TrayMenu() {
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
                     if (id != nullptr && self->on_action_) self->on_action_(id);
                   }),
                   this);
  return item;
}

void TrayMenu::show(const MenuModel& full) {
  cancel_build();  // a newer menu wins over one still being built
  const MenuModel menu = bounded_menu(full);
  const SlotEdits edits = slot_edits(shown_, menu, kHiddenLimit);
  if (edits.empty()) {
    held_.reset();
    return;
  }
  if (edits.size() <= kInPlaceLimit) {
    const bool new_layout = std::any_of(edits.begin(), edits.end(), [](const SlotEdit& edit) {
      return edit.kind == SlotEdit::Kind::kInsert || edit.kind == SlotEdit::Kind::kRemove;
    });
    if (new_layout && hold_while_open(menu)) return;
    held_.reset();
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
      apply_slot_edits(shown_, {edit});
    }
    return;
  }
  if (hold_while_open(menu)) return;
  build_ = new Build{menu, new_root(), std::vector<DbusmenuMenuitem*>(menu.size()), menu.size(), 0};
  watch_root(build_->root);
  if (build_slice(this) == G_SOURCE_CONTINUE) {
    build_->source = g_idle_add(build_slice, this);
  }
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
}

void TrayMenu::menu_event(const char* name) {
  if (g_strcmp0(name, "opened") == 0) {
    opened_at_ = g_get_monotonic_time();
  } else if (g_strcmp0(name, "closed") == 0) {
    opened_at_ = 0;
    if (held_) {
      MenuModel menu = std::move(*held_);
      held_.reset();
      show(menu);
    }
  }
}

bool TrayMenu::hold_while_open(const MenuModel& menu) {
  // A host that never says "closed" (it ended meanwhile) holds nothing back
  // for longer than this.
  constexpr gint64 kOpenLimitMicroseconds = 300 * G_USEC_PER_SEC;
  if (opened_at_ == 0 || g_get_monotonic_time() - opened_at_ > kOpenLimitMicroseconds) return false;
  held_ = menu;
  return true;
}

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
