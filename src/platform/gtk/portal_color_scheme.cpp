/*
 * Sets GTK's prefer-dark-theme from the desktop portal's appearance color-scheme. The constructor
 * remembers the user's own dark setting, subscribes to SettingChanged, then asks ReadOne without
 * waiting; answered() retries with Read when ReadOne is an unknown method, and both the answer and
 * later signals end in apply(). changed_ lets a signal that arrives before the first answer win
 * over that answer. Without a session bus nothing is subscribed or read.
 */
#include "platform/gtk/portal_color_scheme.h"

#include <cstdint>
#include <optional>

#include <gtk/gtk.h>

#include "desktop/color_scheme.h"

namespace kestrove {
namespace {

// Read (the portal's older call) wraps the value in one more variant than
// ReadOne; a few levels are unwrapped, no more.
constexpr int kMaxVariantDepth = 3;

std::optional<uint32_t> portal_number(GVariant* value) {
  // An own reference lets the loop unref every level the same way; for example, a Read reply's
  // v(v(u)) is unwrapped twice to the u.
  GVariant* v = value != nullptr ? g_variant_ref(value) : nullptr;
  for (int depth = 0; v != nullptr && depth < kMaxVariantDepth && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT);
       ++depth) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  std::optional<uint32_t> number;
  // Anything but a uint32 after unwrapping yields no number.
  if (v != nullptr && g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) number = g_variant_get_uint32(v);
  if (v != nullptr) g_variant_unref(v);
  return number;
}

}  // namespace

PortalColorScheme::PortalColorScheme() {
  gboolean user_dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &user_dark, nullptr);
  user_dark_ = user_dark;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_ == nullptr) return;
  cancellable_ = g_cancellable_new();
  // The arg0 filter passes only signals for the appearance namespace; the key is still checked in
  // the callback.
  changes_ = g_dbus_connection_signal_subscribe(
      bus_, kPortalName, kPortalSettings, "SettingChanged", kPortalPath, kAppearanceNamespace,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
         gpointer data) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
        const char* name_space = nullptr;
        const char* key = nullptr;
        GVariant* value = nullptr;
        // The "v" value comes back as a new reference, released below whether or not it was the
        // wanted key.
        g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
        if (g_strcmp0(name_space, kAppearanceNamespace) == 0 && g_strcmp0(key, kColorSchemeKey) == 0) {
          auto* self = static_cast<PortalColorScheme*>(data);
          self->changed_ = true;
          self->apply(value);
        }
        g_variant_unref(value);
      },
      this, nullptr);
  read("ReadOne");
}

PortalColorScheme::~PortalColorScheme() {
  // Cancelling makes pending calls finish with G_IO_ERROR_CANCELLED, so their callbacks skip this
  // object once it is gone.
  if (cancellable_ != nullptr) {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }
  if (changes_ != 0) g_dbus_connection_signal_unsubscribe(bus_, changes_);
  if (bus_ != nullptr) g_object_unref(bus_);
}

void PortalColorScheme::read(const char* method) {
  struct Call {
    PortalColorScheme* self;
    const char* method;
  };
  g_dbus_connection_call(
      bus_, kPortalName, kPortalPath, kPortalSettings, method,
      g_variant_new("(ss)", kAppearanceNamespace, kColorSchemeKey), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kPortalCallTimeoutMs, cancellable_,
      [](GObject* bus, GAsyncResult* result, gpointer data) {
        // Copied and freed at once so each path frees it exactly once; method points to a string
        // literal and stays valid.
        Call call = *static_cast<Call*>(data);
        delete static_cast<Call*>(data);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        // A cancelled call belongs to a program that is ending.
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          // Any other error arrives as a null reply, with whether the portal lacked the method.
          call.self->answered(call.method, reply, g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD));
        }
        if (reply != nullptr) g_variant_unref(reply);
        if (error != nullptr) g_error_free(error);
      },
      new Call{this, method});
}

void PortalColorScheme::answered(const char* method, GVariant* reply, bool unknown_method) {
  if (reply == nullptr) {
    // Portals before version 2 have Read only. No portal, or one that does
    // not answer: the window stays as the user's settings have it.
    if (unknown_method && g_strcmp0(method, "ReadOne") == 0) read("Read");
    return;
  }
  if (changed_) return;  // older than the change already applied
  GVariant* value = g_variant_get_child_value(reply, 0);
  apply(value);
  g_variant_unref(value);
}

void PortalColorScheme::apply(GVariant* value) {
  // user_dark_ was read before this class set the property, so each answer starts from the user's
  // own choice.
  const bool dark = use_dark_variant(color_scheme_from_portal(portal_number(value)), user_dark_);
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

}  // namespace kestrove
