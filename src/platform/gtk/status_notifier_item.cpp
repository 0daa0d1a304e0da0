#include "platform/gtk/status_notifier_item.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <gio/gio.h>

#include "platform/gtk/bus_process.h"

namespace kestrove {
namespace {

constexpr const char* kInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr int kRegisterTimeoutMs = 10000;

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="IconAccessibleDesc" type="s" access="read"/>
    <property name="AttentionAccessibleDesc" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Every size of a drawing as IconPixmap's a(iiay), held for good.
GVariant* pixmaps_of(const std::vector<IconPixels>& drawings) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const IconPixels& drawing : drawings) {
    g_variant_builder_add(&builder, "(ii@ay)", drawing.width, drawing.height,
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, drawing.argb.data(), drawing.argb.size(), 1));
  }
  return g_variant_ref_sink(g_variant_builder_end(&builder));
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, std::string id, std::string icon_theme_path,
                                       std::string menu_path, std::function<void()> on_activate,
                                       std::function<void(bool)> on_host_changed)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      id_(std::move(id)),
      icon_theme_path_(std::move(icon_theme_path)),
      menu_path_(std::move(menu_path)),
      on_activate_(std::move(on_activate)),
      on_host_changed_(std::move(on_host_changed)),
      look_(status_item_look({})),
      cancellable_(g_cancellable_new()),
      pixmap_(pixmaps_of(tray_icon_pixels(false))),
      attention_pixmap_(pixmaps_of(tray_icon_pixels(true))) {
  node_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {method_call, get_property, nullptr, {}};
  GError* error = nullptr;
  object_id_ = g_dbus_connection_register_object(bus_, kPath, node_->interfaces[0], &vtable, this, nullptr, &error);
  if (object_id_ == 0) {
    g_warning("the status-bar item could not be served: %s", error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return;
  }
  watch_id_ = g_bus_watch_name_on_connection(
      bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const char*, const char* owner, gpointer self) {
        static_cast<StatusNotifierItem*>(self)->watcher_appeared(owner);
      },
      +[](GDBusConnection*, const char*, gpointer self) { static_cast<StatusNotifierItem*>(self)->watcher_vanished(); },
      this, nullptr);
  // From any sender: it counts only from the watcher's owner.
  watcher_signal_id_ = g_dbus_connection_signal_subscribe(
      bus_, nullptr, kWatcherName, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const char* sender, const char*, const char*, const char* member, GVariant*,
          gpointer self) { static_cast<StatusNotifierItem*>(self)->watcher_signal(sender, member); },
      this, nullptr);
}

StatusNotifierItem::~StatusNotifierItem() {
  g_cancellable_cancel(cancellable_);
  stop_retrying();
  if (watcher_signal_id_ != 0) g_dbus_connection_signal_unsubscribe(bus_, watcher_signal_id_);
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  if (object_id_ != 0) g_dbus_connection_unregister_object(bus_, object_id_);
  g_dbus_node_info_unref(node_);
  g_object_unref(cancellable_);
  g_variant_unref(pixmap_);
  g_variant_unref(attention_pixmap_);
  g_object_unref(bus_);
}

void StatusNotifierItem::watcher_appeared(const char* owner) {
  watcher_ = owner;
  stop_retrying();
  // The watcher's program first: a host that is its own watcher then reads
  // its icon at once.
  const std::string name = owner;
  asking_.insert(name);
  look_up_bus_process(bus_, name, cancellable_, [this, name](BusProcess process) {
    asking_.erase(name);
    learn_style(name, tray_icon_style(process.program));
    if (watcher_ == name) register_with(name);
  });
}

void StatusNotifierItem::register_with(const std::string& owner) {
  // One call at a time: asked again meanwhile, it calls again if this one
  // is turned away.
  if (calling_ == owner) {
    call_again_ = true;
    return;
  }
  calling_ = owner;
  // Registered by object path: the watcher takes the bus name from the call.
  struct Call {
    StatusNotifierItem* self;
    std::string watcher;
  };
  g_dbus_connection_call(
      bus_, owner.c_str(), kWatcherPath, kWatcherName, "RegisterStatusNotifierItem", g_variant_new("(s)", kPath), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kRegisterTimeoutMs, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply != nullptr) g_variant_unref(reply);
        // Cancelled: the item is gone.
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          call->self->registration_answered(call->watcher, error);
        }
        if (error) g_error_free(error);
      },
      new Call{this, owner});
}

// The answer counts only if that watcher is still the one on the bus (one
// that went has a successor, which is asked anew).
void StatusNotifierItem::registration_answered(const std::string& watcher, const GError* error) {
  if (calling_ == watcher) calling_.clear();
  if (watcher != watcher_) return;
  const bool again = std::exchange(call_again_, false);
  if (error == nullptr) {
    set_registered(true);
    return;
  }
  const bool timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
  char* remote = timed_out ? nullptr : g_dbus_error_get_remote_error(error);
  const bool not_ready = watcher_not_ready(timed_out ? kRegisterTimedOut : remote ? remote : "");
  g_free(remote);
  if (not_ready && again) {
    register_with(watcher);
    return;
  }
  const std::optional<unsigned> wait = not_ready ? watcher_retry_ms(retries_) : std::nullopt;
  if (!wait) {
    g_message("the status-bar watcher did not take the item: %s", error->message);
    return;
  }
  ++retries_;
  g_debug("the status-bar watcher is not ready (%s): asking again in %u ms", error->message, *wait);
  retry_source_ = g_timeout_add(*wait, +[](gpointer data) -> gboolean {
    auto* self = static_cast<StatusNotifierItem*>(data);
    self->retry_source_ = 0;
    if (!self->watcher_.empty()) self->register_with(self->watcher_);
    return G_SOURCE_REMOVE;
  }, this);
}

// A watcher that announces a host or takes another item is ready: an item
// it turned away asks now. One that holds the item already lists it to
// hosts itself: registering twice would gain nothing.
void StatusNotifierItem::watcher_signal(const char* sender, const char* member) {
  if (registered_ || watcher_.empty() || sender == nullptr || watcher_ != sender) return;
  if (!watcher_signal_says_ready(member)) return;
  if (asking_.count(watcher_) != 0) return;  // registered once its program is known
  stop_retrying();
  register_with(watcher_);
}

void StatusNotifierItem::stop_retrying() {
  if (retry_source_ != 0) g_source_remove(retry_source_);
  retry_source_ = 0;
  retries_ = 0;
  call_again_ = false;
}

void StatusNotifierItem::watcher_vanished() {
  watcher_.clear();
  stop_retrying();
  set_registered(false);
}

void StatusNotifierItem::set_registered(bool registered) {
  if (registered == registered_) return;
  registered_ = registered;
  if (on_host_changed_) on_host_changed_(registered);
}

void StatusNotifierItem::emit(const char* signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(bus_, nullptr, kPath, kInterface, signal, parameters, nullptr);
}

TrayIconStyle StatusNotifierItem::style_for(const char* sender) {
  if (sender == nullptr) return TrayIconStyle::kContrast;
  const auto known = styles_.find(sender);
  if (known != styles_.end()) return known->second;
  const std::string name = sender;
  if (asking_.size() < kCallerLimit && asking_.insert(name).second) {
    look_up_bus_process(bus_, name, cancellable_, [this, name](BusProcess process) {
      asking_.erase(name);
      learn_style(name, tray_icon_style(process.program));
    });
  }
  return TrayIconStyle::kContrast;
}

void StatusNotifierItem::learn_style(const std::string& sender, TrayIconStyle style) {
  if (styles_.size() >= kCallerLimit) styles_.clear();
  styles_[sender] = style;
  // It was answered the contrasting drawing until now: told the icon
  // changed, it reads it again.
  if (style != TrayIconStyle::kContrast && registered_) {
    emit("NewIcon", nullptr);
    emit("NewAttentionIcon", nullptr);
  }
}

void StatusNotifierItem::show(const StatusItemLook& look) {
  if (look == look_) return;
  const StatusItemLook before = std::exchange(look_, look);
  if (object_id_ == 0) return;
  // Status first: hosts that re-read everything on NewIcon then see both.
  if (look.status != before.status) emit("NewStatus", g_variant_new("(s)", look.status.c_str()));
  if (look.icon_name != before.icon_name) {
    emit("NewIcon", nullptr);
    emit("NewAttentionIcon", nullptr);
  }
  if (look.title != before.title) {
    emit("NewTitle", nullptr);
    emit("NewToolTip", nullptr);
  }
}

void StatusNotifierItem::method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                     GVariant* parameters, GDBusMethodInvocation* invocation, void* data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // A host's permission to raise a window, handed before it activates the
  // item or its menu (GDBus has checked the argument's type).
  if (g_strcmp0(method, "ProvideXdgActivationToken") == 0 && self->on_activation_token_) {
    const char* token = nullptr;
    g_variant_get(parameters, "(&s)", &token);
    self->on_activation_token_(token);
  }
  // Answered before acting: opening the window can take a moment.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (g_strcmp0(method, "Activate") == 0 && self->on_activate_) self->on_activate_();
  // ContextMenu: hosts show the exported menu themselves. SecondaryActivate
  // and Scroll: nothing to do.
}

GVariant* StatusNotifierItem::get_property(GDBusConnection*, const char* sender, const char*, const char*,
                                           const char* name, GError** error, void* data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const StatusItemLook& look = self->look_;
  const std::string_view n = name;
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string(self->id_.c_str());
  if (n == "Title") return g_variant_new_string(look.title.c_str());
  if (n == "Status") return g_variant_new_string(look.status.c_str());
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "IconThemePath") return g_variant_new_string(self->icon_theme_path_.c_str());
  // Hosts that draw the icon in its own colours get no name: they draw the
  // pixels, which need no SVG loader either.
  const bool named = (n == "IconName" || n == "AttentionIconName") && self->style_for(sender) == TrayIconStyle::kRecoloured;
  if (n == "IconName") return g_variant_new_string(named ? look.icon_name.c_str() : "");
  if (n == "AttentionIconName") return g_variant_new_string(named ? kStatusAttentionIconName : "");
  if (n == "IconPixmap") {
    return g_variant_ref(look.icon_name == kStatusAttentionIconName ? self->attention_pixmap_ : self->pixmap_);
  }
  if (n == "AttentionIconPixmap") return g_variant_ref(self->attention_pixmap_);
  if (n == "OverlayIconName" || n == "AttentionMovieName") return g_variant_new_string("");
  // Hosts read these again on NewIcon and NewAttentionIcon (GNOME's tray
  // extension logs an error for each one missing). Empty: a host then names
  // the icon by its title, and hosts that show an attention description as
  // the tooltip keep showing the title.
  if (n == "IconAccessibleDesc" || n == "AttentionAccessibleDesc") return g_variant_new_string("");
  if (n == "OverlayIconPixmap") return no_pixmaps();
  if (n == "ToolTip") {
    // No icon of its own, the title, no description.
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), look.title.c_str(), "");
  }
  if (n == "ItemIsMenu") return g_variant_new_boolean(TRUE);
  if (n == "Menu") return g_variant_new_object_path(self->menu_path_.c_str());
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property '%s'", name);
  return nullptr;
}

}  // namespace kestrove
