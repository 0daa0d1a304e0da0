// Kestrove: a status-bar app that watches over and sets up the Kestrove
// collector.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include "desktop/status_item.h"
#include "platform/gtk/gtk_desktop.h"
#include "platform/gtk/libsecret_store.h"
#include "platform/gtk/single_instance.h"
#include "app/app.h"
#include "base/process.h"
#include "shell/bridge.h"
#include "shell/command_line.h"
#include "collector/status_menu.h"
#include "shell/menu_actions.h"
#include "shell/process_start.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  kestrove::prepare_process();

  // --version and --help answer without a tray or a display.
  const kestrove::CommandLine command_line =
      kestrove::read_command_line(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (command_line.action != kestrove::CommandLine::Action::kRun) {
    std::fputs(command_line.text.c_str(),
               command_line.action == kestrove::CommandLine::Action::kRefuse ? stderr : stdout);
    std::fflush(nullptr);
    _exit(command_line.exit_code);
  }

  g_set_prgname("com.plovenik.kestrove");
  g_set_application_name("Kestrove");
  // As GTK's start does (the tray may open no display; see below).
  setlocale(LC_ALL, "");

  // The tray's item and menu go over the session bus and the window is a
  // program of its own: the tray opens a display only on X11, for the
  // XEmbed stand-in and for seeing hosts' menu windows close. GTK ends a
  // program whose display connection breaks, so under Wayland a compositor
  // that ends or restarts takes only the window with it.
  const bool x11 = kestrove::tray_x11_display_wanted(g_getenv("DISPLAY"), g_getenv("WAYLAND_DISPLAY"),
                                                     g_getenv("GDK_BACKEND"));
  // The tray draws nothing with OpenGL, but GTK's choice of X visuals loads
  // the GL driver (tens of MB) unless told not to. Only this process's start
  // is spared: children (the web engine's processes, the collector) get the
  // environment as it was, and a user's own GDK_GL setting wins.
  const bool gl_probe_off = x11 && g_getenv("GDK_GL") == nullptr;
  if (gl_probe_off) g_setenv("GDK_GL", "disable", TRUE);

  // One app per session: a second start hands over to the first and ends
  // before it touches the display. This starts the bus connection's thread,
  // so it comes after the change of the environment above.
  kestrove::SingleInstance instance;
  if (instance.role() == kestrove::SingleInstance::Role::kHandedOn) {
    std::fflush(nullptr);
    _exit(0);
  }

  if (x11) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
      std::fprintf(stderr, "kestrove: the X display %s could not be opened; the tray goes on without it\n",
                   g_getenv("DISPLAY"));
    }
    // The class names the window where no desktop entry does (a program run
    // from a build): "Kestrove" rather than GTK's "Com.plovenik.kestrove".
    // The instance name (the program name) still finds the installed entry.
    // GTK sets its own at its start, so this comes after.
    gdk_set_program_class("Kestrove");
  }
  if (gl_probe_off) g_unsetenv("GDK_GL");

  kestrove::LibsecretStore secrets;
  kestrove::App* app_handle = nullptr;
  kestrove::GtkDesktop desktop(kestrove::page_command_handler(&app_handle));
  kestrove::App app(desktop, secrets);
  app_handle = &app;
  instance.on_second_start([&desktop](const std::string& activation_token) {
    desktop.hand_activation_token(activation_token);
    desktop.show_setup_window();
  });

  // A logout's SIGTERM, Ctrl-C and a closed terminal end the app as Quit does.
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal_number,
        [](gpointer data) -> gboolean {
          kestrove::handle_menu_action(*static_cast<kestrove::App*>(data), kestrove::kActionQuit);
          return G_SOURCE_CONTINUE;
        },
        &app);
  }

  kestrove::queue_startup_hook(app);
  int code = desktop.run();

  // Every collector run still in flight is ended (at most a few seconds);
  // workers are not waited for, and nothing is saved at exit: every lasting
  // item was written when it changed.
  kestrove::end_every_run();
  std::fflush(nullptr);
  _exit(code);
}
