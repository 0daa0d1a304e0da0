#include "platform/gtk/single_instance.h"

#include <string.h>

#include <gio/gio.h>

#include "desktop/window_raise.h"

namespace kestrove {
namespace {

constexpr const char* kApplicationId = "com.plovenik.kestrove";
constexpr const char* kObjectPath = "/com/plovenik/kestrove";
// How long a second start waits for the first to take its request. A first
// app that is busy for longer still gets it; this one ends anyway.
constexpr int kHandOverTimeoutMs = 10000;

// The application object, with one addition: the platform data of each
// Activate call is read before "activate" is emitted.
struct KestroveApplication {
  GApplication parent;
  char* activation_token;  // of the Activate being handled, or nullptr
};
struct KestroveApplicationClass {
  GApplicationClass parent;
};

G_DEFINE_TYPE(KestroveApplication, kestrove_application, G_TYPE_APPLICATION)

void kestrove_application_before_emit(GApplication* application, GVariant* platform_data) {
  G_APPLICATION_CLASS(kestrove_application_parent_class)->before_emit(application, platform_data);
  auto* self = reinterpret_cast<KestroveApplication*>(application);
  g_clear_pointer(&self->activation_token, g_free);
  // The Wayland name first; the X11 startup id is the same kind of token.
  for (const char* key : {"activation-token", "desktop-startup-id"}) {
    const char* token = nullptr;
    if (g_variant_lookup(platform_data, key, "&s", &token) && is_usable_activation_token(token)) {
      self->activation_token = g_strdup(token);
      break;
    }
  }
}

void kestrove_application_finalize(GObject* object) {
  g_free(reinterpret_cast<KestroveApplication*>(object)->activation_token);
  G_OBJECT_CLASS(kestrove_application_parent_class)->finalize(object);
}

void kestrove_application_class_init(KestroveApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->before_emit = kestrove_application_before_emit;
  G_OBJECT_CLASS(klass)->finalize = kestrove_application_finalize;
}

void kestrove_application_init(KestroveApplication* self) { self->activation_token = nullptr; }

void activated(GApplication* application, gpointer data) {
  auto* action = static_cast<std::function<void(const std::string&)>*>(data);
  const char* token = reinterpret_cast<KestroveApplication*>(application)->activation_token;
  if (*action) (*action)(token != nullptr ? token : "");
}

enum class HandOver { kTaken, kNobodyThere };

// Asks the app that owns the identifier to show itself (its "activate"),
// passing on this start's activation token.
HandOver hand_over() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return HandOver::kNobodyThere;
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
  const char* wayland_token = g_getenv("XDG_ACTIVATION_TOKEN");
  const char* startup_id = g_getenv("DESKTOP_STARTUP_ID");
  if (wayland_token != nullptr && g_utf8_validate(wayland_token, -1, nullptr)) {
    g_variant_builder_add(&platform_data, "{sv}", "activation-token", g_variant_new_string(wayland_token));
  }
  if (startup_id != nullptr && g_utf8_validate(startup_id, -1, nullptr)) {
    g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id));
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kApplicationId, kObjectPath, "org.freedesktop.Application", "Activate",
      g_variant_new("(a{sv})", &platform_data), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kHandOverTimeoutMs,
      nullptr, &error);
  g_object_unref(bus);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return HandOver::kTaken;
  }
  // The owner went away between our look and our call (an app that was
  // just quitting): nobody took the request.
  const bool gone = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                    g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                    g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
                    g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
  g_error_free(error);
  return gone ? HandOver::kNobodyThere : HandOver::kTaken;
}

}  // namespace

SingleInstance::SingleInstance() {
  // A second try covers an app that was ending just as this one started.
  for (int attempt = 0; attempt < 2; ++attempt) {
    application_ = G_APPLICATION(g_object_new(kestrove_application_get_type(), "application-id", kApplicationId,
                                              "flags", G_APPLICATION_DEFAULT_FLAGS, nullptr));
    g_signal_connect(application_, "activate", G_CALLBACK(activated), &on_second_start_);
    GError* error = nullptr;
    if (!g_application_register(application_, nullptr, &error)) {
      if (error) g_error_free(error);
      role_ = Role::kAlone;
      return;
    }
    if (!g_application_get_is_remote(application_)) {
      role_ = Role::kFirst;
      return;
    }
    if (hand_over() == HandOver::kTaken) {
      role_ = Role::kHandedOn;
      return;
    }
    g_signal_handlers_disconnect_by_data(application_, &on_second_start_);
    g_object_unref(application_);
    application_ = nullptr;
  }
  role_ = Role::kAlone;
}

SingleInstance::~SingleInstance() {
  if (application_) {
    g_signal_handlers_disconnect_by_data(application_, &on_second_start_);
    g_object_unref(application_);
  }
}

void SingleInstance::on_second_start(std::function<void(const std::string&)> action) { on_second_start_ = std::move(action); }

}  // namespace kestrove
