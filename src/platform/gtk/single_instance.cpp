#include "platform/gtk/single_instance.h"

#include <gio/gio.h>

namespace kestrove {
namespace {

constexpr const char* kApplicationId = "com.plovenik.kestrove";
constexpr const char* kObjectPath = "/com/plovenik/kestrove";
// How long a second start waits for the first to take its request. A first
// app that is busy for longer still gets it; this one ends anyway.
constexpr int kHandOverTimeoutMs = 10000;

void activated(GApplication*, gpointer data) {
  auto* action = static_cast<std::function<void()>*>(data);
  if (*action) (*action)();
}

enum class HandOver { kTaken, kNobodyThere };

// Asks the app that owns the identifier to show itself (its "activate").
HandOver hand_over() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return HandOver::kNobodyThere;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kApplicationId, kObjectPath, "org.freedesktop.Application", "Activate",
      g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kHandOverTimeoutMs, nullptr, &error);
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
    application_ = g_application_new(kApplicationId, G_APPLICATION_DEFAULT_FLAGS);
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

void SingleInstance::on_second_start(std::function<void()> action) { on_second_start_ = std::move(action); }

}  // namespace kestrove
