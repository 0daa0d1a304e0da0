// The status-bar icon as an org.kde.StatusNotifierItem served on the session
// bus, registered with the desktop's org.kde.StatusNotifierWatcher: again
// each time a watcher appears (a panel that starts late, or restarts). A
// watcher that is not ready yet is asked again later, and at once when it
// announces a host or takes another item (desktop/status_item.h has the
// rule). The menu is
// exported separately (tray_menu.h); this item names its path.
//
// Each host gets the icon its panel draws legibly (desktop/tray_icon.h),
// told apart by the program that asks for the item's properties: a caller
// not known yet gets the contrasting drawing, and once its program is known
// and gets the other, every host is told the icon changed. The watcher's
// program is looked up before the item registers, so a host that is its own
// watcher (most are) gets its icon with its first look.
//
// A left click reaches `on_activate` from hosts that call Activate; hosts
// that honour ItemIsMenu show the menu instead. Hosts that hand an
// activation token first (ProvideXdgActivationToken) reach
// `on_activation_token`. Nothing here touches GTK, so
// a host that goes away leaves no widget behind.
//
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "desktop/status_item.h"
#include "desktop/tray_icon.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;
typedef struct _GDBusNodeInfo GDBusNodeInfo;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;
typedef struct _GError GError;

namespace kestrove {

class StatusNotifierItem {
 public:
  static constexpr const char* kPath = "/StatusNotifierItem";

  // Serves the item on `bus` at kPath. `on_host_changed` is told each time
  // a watcher takes the item (true) or goes (false).
  StatusNotifierItem(GDBusConnection* bus, std::string id, std::string icon_theme_path, std::string menu_path,
                     std::function<void()> on_activate, std::function<void(bool)> on_host_changed);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Whether a watcher has taken the item (and not gone since).
  bool registered() const { return registered_; }

  // Shows `look`, telling hosts what changed.
  void show(const StatusItemLook& look);

  // Told each token a host hands with ProvideXdgActivationToken (as sent:
  // the receiver checks it).
  void on_activation_token(std::function<void(const std::string&)> handler) {
    on_activation_token_ = std::move(handler);
  }

 private:
  static void method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, void* self);
  static GVariant* get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                GError** error, void* self);
  void watcher_appeared(const char* owner);
  void watcher_vanished();
  void set_registered(bool registered);
  void emit(const char* signal, GVariant* parameters);
  void register_with(const std::string& owner);
  void registration_answered(const std::string& watcher, const GError* error);
  void watcher_signal(const char* sender, const char* member);
  void stop_retrying();
  // The icon style for the caller `sender`; starts looking it up when unknown.
  TrayIconStyle style_for(const char* sender);
  void learn_style(const std::string& sender, TrayIconStyle style);

  GDBusConnection* bus_;
  std::string id_;
  std::string icon_theme_path_;
  std::string menu_path_;
  std::function<void()> on_activate_;
  std::function<void(const std::string&)> on_activation_token_;
  std::function<void(bool)> on_host_changed_;
  StatusItemLook look_;
  GDBusNodeInfo* node_ = nullptr;
  unsigned object_id_ = 0;
  unsigned watch_id_ = 0;
  GCancellable* cancellable_ = nullptr;  // registration calls under way
  std::string watcher_;  // the watcher's unique bus name, empty while there is none
  bool registered_ = false;
  unsigned watcher_signal_id_ = 0;
  // Registering: the watcher a call is under way to, whether to call again
  // once it is answered, and the retries made since the watcher came.
  std::string calling_;
  bool call_again_ = false;
  unsigned retries_ = 0;
  unsigned retry_source_ = 0;
  GVariant* pixmap_ = nullptr;            // the contrasting drawing, as IconPixmap carries it
  GVariant* attention_pixmap_ = nullptr;  // the same with the attention dot
  // The style of each caller whose program is known (at most kCallerLimit;
  // all are forgotten past that), and those being looked up.
  static constexpr std::size_t kCallerLimit = 64;
  std::map<std::string, TrayIconStyle> styles_;
  std::set<std::string> asking_;
};

}  // namespace kestrove
