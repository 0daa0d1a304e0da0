/*
 * Finds the process behind a session-bus name by asking the bus daemon, asynchronously, for the
 * name's Unix process id, then reads that process's name from /proc. The caller's callback is
 * moved to the heap, and its ownership passes through the call's user data to the completion
 * function. That function takes it back into a unique_ptr, so it is freed on every path, cancelled
 * ones included.
 */
#include "platform/gtk/bus_process.h"

#include <cstdio>
#include <memory>
#include <utility>

#include <gio/gio.h>

namespace kestrove {

std::string program_of(unsigned pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/comm";
  // The "e" mode flag asks glibc to open the file close-on-exec.
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return "";
  // The zeroed 32-byte buffer leaves room for the kernel's short command names, and reading one
  // byte less keeps a final zero.
  char name[32] = {};
  const std::size_t got = std::fread(name, 1, sizeof name - 1, file);
  std::fclose(file);
  // The kernel ends the name with a line feed, which is trimmed below.
  std::string out(name, got);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void look_up_bus_process(GDBusConnection* bus, const std::string& name, GCancellable* cancellable,
                         std::function<void(BusProcess)> done) {
  // The unary plus turns the capture-less lambda into a plain function pointer, as GLib's async
  // callback type needs.
  auto finish = +[](GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void(BusProcess)>> done(static_cast<std::function<void(BusProcess)>*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
      const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      g_error_free(error);
      // On cancellation `done` is never called; on any other error it gets an empty BusProcess,
      // with pid 0 and program "".
      if (!cancelled) (*done)({});
      return;
    }
    guint32 pid = 0;
    // The reply type was requested as "(u)" in the call, so this format matches it.
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    (*done)({pid, program_of(pid)});
  };
  // Waits at most 5000 ms for the bus daemon to answer.
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, 5000, cancellable, finish,
                         new std::function<void(BusProcess)>(std::move(done)));
}

}  // namespace kestrove
