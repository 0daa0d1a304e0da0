// Kestrove: a status-bar app that watches over and sets up the Kestrove
// collector.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <unistd.h>

#include "platform/gtk/gtk_desktop.h"
#include "platform/gtk/libsecret_store.h"
#include "platform/gtk/single_instance.h"
#include "app/app.h"
#include "shell/bridge.h"
#include "shell/command_line.h"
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
  // As GTK's start would (the tray opens no display; see below).
  setlocale(LC_ALL, "");

  // One app per session: a second start hands over to the first and ends
  // before it touches the display. This starts the bus connection's thread.
  kestrove::SingleInstance instance;
  if (instance.role() == kestrove::SingleInstance::Role::kHandedOn) {
    std::fflush(nullptr);
    _exit(0);
  }

  // No display is opened here: the tray's item and menu go over the session
  // bus and the window is a program of its own, so a compositor or X server
  // that ends or restarts takes nothing of the app with it (GTK ends a
  // program whose display connection breaks). Only the XEmbed stand-in
  // opens an X11 display, on X11 desktops whose panel hosts nothing else
  // (see GtkDesktop::try_xembed_stand_in).

  kestrove::LibsecretStore secrets;
  kestrove::App* app_handle = nullptr;
  kestrove::GtkDesktop desktop(kestrove::page_command_handler(&app_handle));
  kestrove::App app(desktop, secrets);
  app_handle = &app;
  instance.on_second_start([&desktop](const std::string& activation_token) {
    desktop.hand_activation_token(activation_token);
    desktop.show_setup_window();
  });

  kestrove::queue_startup_hook(app);
  int code = desktop.run();

  // Workers and children still running are not waited for, and nothing is
  // saved at exit: every lasting item was written when it changed.
  std::fflush(nullptr);
  _exit(code);
}
