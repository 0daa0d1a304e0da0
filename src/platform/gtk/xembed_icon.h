// The status-bar icon for X11 panels that host only the older XEmbed tray
// icons (a system tray, as in i3bar, polybar, tint2 or lxpanel): GTK's
// status icon, with a GtkMenu made from the latest menu at each click.
//
// It stands in only where no StatusNotifierItem host has taken the app's
// item a few seconds after start, and it is hidden for good once one does,
// so it never comes and goes with a host that restarts.
//
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "desktop/menu_model.h"
#include "desktop/status_item.h"

typedef struct _GtkStatusIcon GtkStatusIcon;

namespace kestrove {

class XEmbedIcon {
 public:
  // Shows `look` (pictures from `icon_folder`, named as the status item
  // names them); menu choices go to `on_action`; `on_embedded` runs each
  // time a tray takes the icon.
  XEmbedIcon(std::string icon_folder, const StatusItemLook& look, std::function<void(const std::string&)> on_action,
             std::function<void()> on_embedded);
  ~XEmbedIcon();
  XEmbedIcon(const XEmbedIcon&) = delete;
  XEmbedIcon& operator=(const XEmbedIcon&) = delete;

  // Whether a tray shows the icon.
  bool embedded() const;
  void show(const StatusItemLook& look);
  void set_menu(const MenuModel& menu) { menu_ = menu; }
  void hide();

 private:
  std::string file_of(const StatusItemLook& look) const;
  void pop_up_menu(unsigned button, unsigned time);

  std::string icon_folder_;
  std::function<void(const std::string&)> on_action_;
  std::function<void()> on_embedded_;
  GtkStatusIcon* icon_ = nullptr;
  StatusItemLook look_;
  MenuModel menu_;
};

}  // namespace kestrove
