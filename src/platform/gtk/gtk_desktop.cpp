#include "platform/gtk/gtk_desktop.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include <gmodule.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "base/display_text.h"
#include "base/executable_path.h"
#include "base/os_error.h"
#include "platform/gtk/embedded.h"
#include "platform/gtk/setup_window.h"

extern char** environ;

namespace kestrove {
namespace {

constexpr const char* kTrayIconName = "kestrove-tray-symbolic";
constexpr const char* kAppName = "Kestrove";
constexpr const char* kDesktopEntry = "com.plovenik.kestrove";

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// A lone "_" in a menu label is a mnemonic marker for GTK and for dbusmenu
// hosts; doubling it shows the text as it is.
std::string escape_mnemonics(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// The tray image must decode as the 44 x 44 picture compiled into the app.
std::optional<std::string> check_tray_image() {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  std::optional<std::string> failure;
  if (loader == nullptr ||
      !gdk_pixbuf_loader_write(loader, kestrove_tray_png, kestrove_tray_png_size, &error) ||
      !gdk_pixbuf_loader_close(loader, &error)) {
    failure = std::string("the status-bar image could not be decoded: ") + (error ? error->message : "unknown error");
  } else {
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
    if (gdk_pixbuf_get_width(image) != 44 || gdk_pixbuf_get_height(image) != 44) {
      failure = "the status-bar image is not 44 x 44 pixels";
    }
  }
  if (error) g_error_free(error);
  if (loader) g_object_unref(loader);
  return failure;
}

// Status-bar hosts load the icon by name from a folder: the one compiled into
// the app is written to the user's runtime folder (once; it never changes
// within a version).
std::string tray_icon_folder() {
  std::string folder = std::string(g_get_user_runtime_dir()) + "/kestrove-icons";
  std::string path = folder + "/" + kTrayIconName + ".svg";
  std::string wanted(reinterpret_cast<const char*>(kestrove_tray_svg), kestrove_tray_svg_size);
  std::ifstream existing(path, std::ios::binary);
  std::stringstream current;
  current << existing.rdbuf();
  if (current.str() != wanted) {
    g_mkdir_with_parents(folder.c_str(), 0700);
    g_file_set_contents(path.c_str(), wanted.data(), static_cast<gssize>(wanted.size()), nullptr);
  }
  return folder;
}

void menu_item_activated(GtkMenuItem* item, gpointer data) {
  auto* desktop_handler = static_cast<std::function<void(const std::string&)>*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "kestrove-id"));
  if (id != nullptr && *desktop_handler) (*desktop_handler)(id);
}

void reap_child(GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }

// The setup window's module sits beside the executable. Loaded once, on
// first use, and kept for the life of the process.
CreateSetupWindowFn load_setup_window_module() {
  static CreateSetupWindowFn create = []() -> CreateSetupWindowFn {
    std::optional<std::string> exe = executable_path();
    if (!exe) return nullptr;
    std::string path = exe->substr(0, exe->find_last_of('/') + 1) + kSetupWindowModule + ".so";
    GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
    if (module == nullptr) {
      g_warning("the setup window could not be loaded: %s", g_module_error());
      return nullptr;
    }
    g_module_make_resident(module);
    gpointer symbol = nullptr;
    if (!g_module_symbol(module, kCreateSetupWindowSymbol, &symbol)) return nullptr;
    return reinterpret_cast<CreateSetupWindowFn>(symbol);
  }();
  return create;
}

}  // namespace

GtkDesktop::GtkDesktop(PageCommandHandler page_commands) : page_commands_(std::move(page_commands)) {
  // Notifications go over the session bus; without one they are skipped.
  session_bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

GtkDesktop::~GtkDesktop() {
  setup_window_.reset();
  if (indicator_) g_object_unref(indicator_);
  if (session_bus_) g_object_unref(session_bus_);
}

bool GtkDesktop::run_on_main(std::function<void()> task) {
  if (loop_ended_.load(std::memory_order_acquire)) return false;
  // g_idle_add queues on the main context from any thread, also before the
  // loop runs (g_main_context_invoke would run the task on the caller then).
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_task, new std::function<void()>(std::move(task)), delete_task);
  return true;
}

std::optional<std::string> GtkDesktop::create_tray_icon(const std::string& id,
                                                        std::function<void(const std::string&)> on_menu_action) {
  if (auto failure = check_tray_image()) return failure;
  on_menu_action_ = std::move(on_menu_action);
  tray_id_ = id;
  indicator_ = app_indicator_new(id.c_str(), kTrayIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (indicator_ == nullptr) return std::string("the status-bar icon could not be created");
  app_indicator_set_icon_theme_path(indicator_, tray_icon_folder().c_str());
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  apply_menu({});
  return std::nullopt;
}

void GtkDesktop::set_tray_menu(const std::string& id, MenuModel menu) {
  run_on_main([this, id, menu = std::move(menu)] {
    if (indicator_ == nullptr || id != tray_id_) return;  // no such icon: dropped
    apply_menu(menu);
  });
}

void GtkDesktop::apply_menu(const MenuModel& model) {
  GtkWidget* menu = gtk_menu_new();
  for (const MenuEntry& entry : model) {
    GtkWidget* item;
    if (entry.kind == MenuEntry::Kind::kSeparator) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_mnemonic(escape_mnemonics(display_text(entry.text)).c_str());
      gtk_widget_set_sensitive(item, entry.enabled);
      g_object_set_data_full(G_OBJECT(item), "kestrove-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(menu_item_activated), &on_menu_action_);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  // The indicator takes the new menu and drops the old one.
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
}

void GtkDesktop::show_setup_window() {
  if (!setup_window_) {
    CreateSetupWindowFn create = load_setup_window_module();
    if (create == nullptr) return;
    // The setup window is the app's only window: closing it ends the app.
    setup_window_.reset(create(page_commands_, [this] { quit(0); }));
    if (!setup_window_) return;  // creation failed; the next request tries again
  }
  setup_window_->present();
}

void GtkDesktop::quit(int code) {
  exit_code_ = code;
  loop_ended_.store(true, std::memory_order_release);
  if (gtk_main_level() > 0) {
    gtk_main_quit();
  } else {
    fflush(nullptr);
    _exit(code);
  }
}

std::optional<std::string> GtkDesktop::open_link(const std::string& url) {
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  pid_t pid = 0;
  int error = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
  if (error != 0) return os_error_text(error);
  // Not waited for (it may live as long as the browser); reaped by the loop.
  g_child_watch_add(pid, reap_child, nullptr);
  return std::nullopt;
}

void GtkDesktop::notify(const std::string& title, const std::string& message) {
  if (session_bus_ == nullptr) return;
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kDesktopEntry));
  // Asynchronous and unanswered: a missing notification service is ignored.
  g_dbus_connection_call(session_bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify",
                         g_variant_new("(susssasa{sv}i)", kAppName, 0u, "", title.c_str(),
                                       display_text(message).c_str(), nullptr, &hints, -1),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

int GtkDesktop::run() {
  gtk_main();
  loop_ended_.store(true, std::memory_order_release);
  return exit_code_;
}

}  // namespace kestrove
