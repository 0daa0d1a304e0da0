// kestrove-setup-window: the setup window as a program of its own, started
// by the app with its end of the channel as descriptor 3 (see
// setup_window_process.h). The page's calls go to the app over the channel
// and their answers come back; the program ends when the window is closed
// or the app goes away, and its web engine's processes end with it.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "desktop/embedded.h"
#include "desktop/safe_rendering.h"
#include "platform/gtk/channel_socket.h"
#include "platform/gtk/engine_output.h"
#include "platform/gtk/portal_color_scheme.h"
#include "platform/gtk/setup_window.h"
#include "platform/gtk/setup_window_process.h"
#include "shell/process_start.h"
#include "shell/window_channel.h"

namespace kestrove {
namespace {

using nlohmann::json;

constexpr const char* kAppIconName = "com.plovenik.kestrove";
// Calls queued for an app that does not read them.
constexpr size_t kMaxQueuedCalls = 4 * kMaxWindowFrame;

bool is_stream_socket(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// The app's icon on the window (taskbar, Alt-Tab): by name where the icon
// theme has it (an installed package), else the picture compiled in.
void set_window_icon() {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (theme != nullptr && gtk_icon_theme_has_icon(theme, kAppIconName)) {
    gtk_window_set_default_icon_name(kAppIconName);
    return;
  }
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return;
  if (gdk_pixbuf_loader_write(loader, kestrove_app_png, kestrove_app_png_size, nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

class WindowProgram {
 public:
  int run() {
    socket_ = std::make_unique<ChannelSocket>(
        kWindowChannelFd, outgoing_, [this](std::string_view bytes) { received(bytes); },
        [] {
          // The app is gone: so is its window.
          if (gtk_main_level() > 0) gtk_main_quit();
        });
    window_ = create_setup_window(
        [this](const std::string& name, const json& args, std::function<void(bool, json)> reply) {
          call(name, args, std::move(reply));
          return true;  // the app answers for unknown commands
        },
        SetupWindowHooks{
            .on_destroyed =
                [this] {
                  // Closed: the app hears of it at once, before the web
                  // engine winds down.
                  socket_.reset();
                  if (gtk_main_level() > 0) gtk_main_quit();
                },
            // The app starts the next windows with it.
            .on_safe_rendering = [this] { send(channel_safe_rendering()); },
            .engine_output = recent_engine_output,
            .safe_rendering = safe_rendering_requested(g_getenv(kSafeRenderingVariable)),
        });
    if (!window_) {
      std::fputs("kestrove-setup-window: the window could not be made\n", stderr);
      return 1;
    }
    gtk_main();
    return 0;
  }

 private:
  void call(const std::string& name, const json& args, std::function<void(bool, json)> reply) {
    const uint64_t id = ++last_id_;
    std::optional<std::string> frame = encode_frame(channel_call(id, name, args), kMaxWindowFrame);
    if (!frame) {
      reply(false, json("The page's call is too large to send to the app."));
      return;
    }
    if (!socket_ || !outgoing_.append(*frame)) {
      reply(false, json("The app is not taking calls; try again later."));
      return;
    }
    pending_[id] = std::move(reply);
    socket_->flush();
  }

  void send(const json& message) {
    std::optional<std::string> frame = encode_frame(message, kMaxWindowFrame);
    if (socket_ && frame && outgoing_.append(*frame)) socket_->flush();
  }

  void received(std::string_view bytes) {
    reader_.feed(bytes, [this](Result<json> frame) {
      if (!frame.ok()) {
        g_warning("a message from the app could not be read: %s", frame.failure().c_str());
        return;
      }
      Result<AppMessage> message = read_app_message(frame.value());
      if (!message.ok()) {
        g_warning("a message from the app could not be read: %s", message.failure().c_str());
        return;
      }
      AppMessage& m = message.value();
      switch (m.kind) {
        case AppMessage::Kind::kReply: {
          auto it = pending_.find(m.id);
          if (it == pending_.end()) return;  // not a call of this window
          std::function<void(bool, json)> reply = std::move(it->second);
          pending_.erase(it);
          reply(m.ok, std::move(m.answer));
          break;
        }
        case AppMessage::Kind::kPresent:
          if (window_) window_->present(m.text);
          send(channel_presented());
          break;
        case AppMessage::Kind::kError:
          g_warning("the app could not read a message of this window: %s", m.text.c_str());
          break;
      }
    });
  }

  OutgoingBuffer outgoing_{kMaxQueuedCalls};
  FrameReader reader_{kMaxAppFrame};
  std::unique_ptr<ChannelSocket> socket_;
  std::unique_ptr<SetupWindow> window_;
  std::map<uint64_t, std::function<void(bool, json)>> pending_;
  uint64_t last_id_ = 0;
};

}  // namespace
}  // namespace kestrove

int main(int argc, char**) {
  kestrove::prepare_process();
  if (argc > 1 || !kestrove::is_stream_socket(kestrove::kWindowChannelFd)) {
    std::fputs("kestrove-setup-window: started by the Kestrove app only (run kestrove)\n", stderr);
    return 2;
  }
  // The app's descriptor is not handed on to the web engine's processes.
  fcntl(kestrove::kWindowChannelFd, F_SETFD, FD_CLOEXEC);
  // The engine's processes say on standard error why they could not start.
  kestrove::keep_engine_output();

  // The same name as the app: the window matches its desktop entry.
  g_set_prgname("com.plovenik.kestrove");
  g_set_application_name("Kestrove");
  // GTK 3 reads the activation token under its X11 name (and unsets it).
  const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
  if (token != nullptr && g_getenv("DESKTOP_STARTUP_ID") == nullptr) g_setenv("DESKTOP_STARTUP_ID", token, TRUE);
  g_unsetenv("XDG_ACTIVATION_TOKEN");

  // For one small page drawn without acceleration (measured in
  // docs/performance.md): the web engine's shared-memory renderer instead
  // of its DMA-BUF one, and no OpenGL probe for GTK's visuals. Only this
  // program and the web engine's processes it starts see these; a user's
  // own settings win.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  g_setenv("GDK_GL", "disable", FALSE);

  GError* error = nullptr;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
    std::fprintf(stderr, "kestrove-setup-window: %s\n", error ? error->message : "the display could not be opened");
    return 1;
  }
  kestrove::set_window_icon();
  // The class names the window where no desktop entry does (a program run
  // from a build): "Kestrove" rather than GTK's "Com.plovenik.kestrove".
  // The instance name (the program name) still finds the installed entry.
  // GTK sets its own at its start, so this comes after.
  gdk_set_program_class("Kestrove");
  // Light or dark as the desktop is, from the first answer on (the window
  // does not wait for it).
  kestrove::PortalColorScheme color_scheme;
  kestrove::WindowProgram program;
  const int code = program.run();
  std::fflush(nullptr);
  _exit(code);
}
