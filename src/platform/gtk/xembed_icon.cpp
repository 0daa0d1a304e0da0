/*
 * Shows a GTK status icon for an XEmbed tray and builds a fresh GtkMenu from menu_ at each click.
 * Its picture and tooltip follow the last look given to show. The "activate" and "popup-menu"
 * signals both lead to pop_up_menu, and a chosen item's id, stored on its widget, goes to
 * on_action_. The destructor disconnects every handler that carries this before it drops the icon.
 */
#include "platform/gtk/xembed_icon.h"

#include <gtk/gtk.h>

#include "base/display_text.h"
#include "base/text.h"

// GtkStatusIcon is GTK 3's only way to an XEmbed tray; it is deprecated
// because newer panels host StatusNotifierItems instead.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace kestrove {

XEmbedIcon::XEmbedIcon(std::string icon_folder, const StatusItemLook& look,
                       std::function<void(const std::string&)> on_action, std::function<void()> on_embedded)
    : icon_folder_(std::move(icon_folder)),
      on_action_(std::move(on_action)),
      on_embedded_(std::move(on_embedded)),
      look_(look) {
  // file_of joins folder and name, so folder "/opt/k" with icon name "idle" gives
  // "/opt/k/idle.svg".
  icon_ = gtk_status_icon_new_from_file(file_of(look).c_str());
  gtk_status_icon_set_tooltip_text(icon_, look.title.c_str());
  // Both clicks show the menu, as where the item is a StatusNotifierItem.
  g_signal_connect(icon_, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer self) {
                     // "activate" carries no button or time, so button 1 and the current event's
                     // time stand in for gtk_menu_popup.
                     static_cast<XEmbedIcon*>(self)->pop_up_menu(1, gtk_get_current_event_time());
                   }),
                   this);
  g_signal_connect(icon_, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint button, guint time, gpointer self) {
                     static_cast<XEmbedIcon*>(self)->pop_up_menu(button, time);
                   }),
                   this);
  g_signal_connect(icon_, "notify::embedded", G_CALLBACK(+[](GtkStatusIcon* icon, GParamSpec*, gpointer self) {
                     auto* xembed = static_cast<XEmbedIcon*>(self);
                     // Runs only when the property turns true; losing the tray runs nothing.
                     if (gtk_status_icon_is_embedded(icon) && xembed->on_embedded_) xembed->on_embedded_();
                   }),
                   this);
}

XEmbedIcon::~XEmbedIcon() {
  // The handlers hold a raw this, so they are cut before the reference is dropped.
  g_signal_handlers_disconnect_by_data(icon_, this);
  g_object_unref(icon_);
}

std::string XEmbedIcon::file_of(const StatusItemLook& look) const {
  return icon_folder_ + "/" + look.icon_name + ".svg";
}

bool XEmbedIcon::embedded() const { return gtk_status_icon_is_embedded(icon_); }

void XEmbedIcon::show(const StatusItemLook& look) {
  // Only the parts that changed are set again, so the same look reloads no file; look_ then
  // becomes the base for the next comparison.
  if (look.icon_name != look_.icon_name) gtk_status_icon_set_from_file(icon_, file_of(look).c_str());
  if (look.title != look_.title) gtk_status_icon_set_tooltip_text(icon_, look.title.c_str());
  look_ = look;
}

// Nothing here makes the icon visible again; show changes only the picture and the tooltip.
void XEmbedIcon::hide() { gtk_status_icon_set_visible(icon_, FALSE); }

void XEmbedIcon::pop_up_menu(unsigned button, unsigned time) {
  // A fresh menu each time from the latest model; it is destroyed when it
  // closes.
  GtkWidget* menu = gtk_menu_new();
  for (const MenuEntry& entry : menu_) {
    GtkWidget* item = nullptr;
    if (entry.kind == MenuEntry::Kind::kSeparator) {
      item = gtk_separator_menu_item_new();
    } else {
      // Plain labels: no mnemonics, valid UTF-8, a flood cut to a line.
      item = gtk_menu_item_new_with_label(display_text(decode_utf8_lossy(display_text(entry.text))).c_str());
      gtk_widget_set_sensitive(item, entry.enabled);
      // The id is copied onto the widget and freed with it, so "activate" reads it from there,
      // even if set_menu has replaced menu_ while the menu is open.
      g_object_set_data_full(G_OBJECT(item), "kestrove-id", g_strdup(display_text(entry.id).c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer self) {
                         const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(chosen), "kestrove-id"));
                         auto* icon = static_cast<XEmbedIcon*>(self);
                         if (id != nullptr && icon->on_action_) icon->on_action_(id);
                       }),
                       this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     // Destroyed after the chosen item's "activate" has run.
                     g_idle_add(+[](gpointer widget) -> gboolean {
                       gtk_widget_destroy(GTK_WIDGET(widget));
                       return G_SOURCE_REMOVE;
                     }, shell);
                   }),
                   nullptr);
  // With icon_ as the data, gtk_status_icon_position_menu places the menu beside the icon.
  gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, gtk_status_icon_position_menu, icon_, button, time);
}

}  // namespace kestrove

G_GNUC_END_IGNORE_DEPRECATIONS
