#include "platform/gtk/gtk_desktop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "base/display_text.h"
#include "base/markup.h"
#include "base/os_error.h"
#include "base/process.h"
#include "base/text.h"
#include "desktop/embedded.h"
#include "desktop/status_item.h"
#include "desktop/window_raise.h"
#include "platform/gtk/setup_window_process.h"
#include "platform/gtk/popup_watch.h"
#include "platform/gtk/status_notifier_item.h"
#include "platform/gtk/tray_menu.h"
#include "platform/gtk/xembed_icon.h"

namespace kestrove {
namespace {

constexpr const char* kAppName = "Kestrove";
constexpr const char* kDesktopEntry = "com.plovenik.kestrove";
// The app icon's name in the icon theme, where the package installs it.
constexpr const char* kAppIconName = "com.plovenik.kestrove";
// The one action a notification offers: "default" is a click on it.
constexpr const char* kOpenActionKey = "default";
constexpr const char* kOpenActionLabel = "Open project setup";

constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
// Limits on what the notification server is owed: answers are waited for
// this long, this many notifications wait for the server's capabilities,
// and this many clickable notifications are remembered.
constexpr int kNotificationCallTimeoutMs = 10000;
constexpr size_t kMaxAwaitingCapabilities = 8;
constexpr size_t kMaxOpenActions = 16;
// The first window waits this long at most for the tray item to reach a
// host; and when none has taken it this long after start, the XEmbed tray
// icon stands in (the user is told later, see kNoTrayNoticeSeconds).
constexpr unsigned kWindowWaitMs = 1000;
constexpr unsigned kXEmbedStandInSeconds = 5;

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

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

// Icons compiled into the app are written to the user's runtime folder, where
// status-bar hosts and notification servers load them from (written once;
// they never change within a version).
std::string icon_folder() { return std::string(g_get_user_runtime_dir()) + "/kestrove-icons"; }

// Answers the file's path, or nothing when it cannot be written.
std::optional<std::string> write_icon(const std::string& file_name, const unsigned char* data, unsigned long size) {
  const std::string folder = icon_folder();
  const std::string path = folder + "/" + file_name;
  std::string wanted(reinterpret_cast<const char*>(data), size);
  std::ifstream existing(path, std::ios::binary);
  std::stringstream current;
  current << existing.rdbuf();
  if (current.str() == wanted) return path;
  g_mkdir_with_parents(path.substr(0, path.rfind('/')).c_str(), 0700);
  if (!g_file_set_contents(path.c_str(), wanted.data(), static_cast<gssize>(wanted.size()), nullptr)) {
    return std::nullopt;
  }
  return path;
}

// The tray icons lie in the folder itself (hosts that look only there) and in
// sized folders of the hicolor layout, where theme-aware hosts pick the
// drawing made for their size: GNOME's extension the 16 px one (at 1x and 2x),
// KDE and most panels the 22 px one.
std::string tray_icon_folder() {
  struct Drawing {
    const char* name;
    const unsigned char* data;
    unsigned long size;
    const unsigned char* small_data;
    unsigned long small_size;
  };
  const Drawing drawings[] = {
      {kStatusIconName, kestrove_tray_svg, kestrove_tray_svg_size, kestrove_tray_small_svg,
       kestrove_tray_small_svg_size},
      {kStatusAttentionIconName, kestrove_tray_attention_svg, kestrove_tray_attention_svg_size,
       kestrove_tray_attention_small_svg, kestrove_tray_attention_small_svg_size},
  };
  for (const Drawing& drawing : drawings) {
    const std::string file = std::string(drawing.name) + ".svg";
    write_icon(file, drawing.data, drawing.size);
    for (const char* sized : {"hicolor/22x22/apps/", "hicolor/22x22@2/apps/"}) {
      write_icon(sized + file, drawing.data, drawing.size);
    }
    for (const char* sized : {"hicolor/16x16/apps/", "hicolor/16x16@2/apps/"}) {
      write_icon(sized + file, drawing.small_data, drawing.small_size);
    }
  }
  return icon_folder();
}

// A D-Bus text: valid UTF-8 (GVariant refuses anything else) and bounded.
std::string bus_text(const std::string& text, size_t limit = kDisplayTextLimit) {
  return display_text(decode_utf8_lossy(text), limit);
}

bool call_cancelled(GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

void reap_child(GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }

// Whether the icon theme has the app icon (an installed package). Read
// without a display: the tray holds none.
bool app_icon_installed() {
  static GtkIconTheme* theme = gtk_icon_theme_new();
  return gtk_icon_theme_has_icon(theme, kAppIconName);
}

}  // namespace

GtkDesktop::GtkDesktop(PageCommandHandler page_commands) : page_commands_(std::move(page_commands)) {
  // Notifications go over the session bus; without one they are skipped.
  session_bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  cancellable_ = g_cancellable_new();
  if (session_bus_ != nullptr) {
    // The session going away ends the app as Quit does (its runs are ended
    // first), rather than by the signal GDBus would raise on its own.
    g_dbus_connection_set_exit_on_close(session_bus_, FALSE);
    bus_closed_handler_ = g_signal_connect(session_bus_, "closed",
        G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer self) {
          std::fputs("kestrove: the session bus went away; the app ends\n", stderr);
          static_cast<GtkDesktop*>(self)->quit(0);
        }),
        this);
    // Clicks on notifications, and their closing (delivered on the main thread).
    notification_signals_ = g_dbus_connection_signal_subscribe(
        session_bus_, kNotificationsName, kNotificationsName, nullptr, kNotificationsPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char* name, GVariant* parameters,
           gpointer self) { static_cast<GtkDesktop*>(self)->notification_signal(name, parameters); },
        this, nullptr);
  }
}

GtkDesktop::~GtkDesktop() {
  // Calls still under way answer "cancelled" and leave this object alone.
  g_cancellable_cancel(cancellable_);
  if (notification_signals_ != 0) g_dbus_connection_signal_unsubscribe(session_bus_, notification_signals_);
  if (bus_closed_handler_ != 0) g_signal_handler_disconnect(session_bus_, bus_closed_handler_);
  if (window_wait_source_ != 0) g_source_remove(window_wait_source_);
  if (no_host_source_ != 0) g_source_remove(no_host_source_);
  if (xembed_source_ != 0) g_source_remove(xembed_source_);
  setup_window_.reset();
  xembed_icon_.reset();
  status_item_.reset();
  popup_watch_.reset();
  tray_menu_.reset();
  if (session_bus_) g_object_unref(session_bus_);
  g_object_unref(cancellable_);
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
  const std::string menu_path = std::string(StatusNotifierItem::kPath) + "/Menu";
  tray_menu_ = std::make_unique<TrayMenu>(menu_path, [this](const std::string& item_id) {
    if (on_menu_action_) on_menu_action_(item_id);
  });
  popup_watch_ = std::make_unique<PopupWatch>([this](unsigned pid, bool shown) {
    if (tray_menu_) tray_menu_->host_menu_window(pid, shown);
  });
  // Without a session bus there is no status-bar host to reach: the app
  // goes on without an icon (its window still opens).
  if (session_bus_ != nullptr) {
    status_item_ = std::make_unique<StatusNotifierItem>(
        session_bus_, id, tray_icon_folder(), menu_path, [this] { show_setup_window(); },
        [this](bool registered) { tray_host_changed(registered); });
    status_item_->show(status_item_look({false, kAppName}));
    status_item_->on_activation_token([this](const std::string& token) { hand_activation_token(token); });
  }
  xembed_source_ = g_timeout_add_seconds(kXEmbedStandInSeconds, +[](gpointer self) -> gboolean {
    static_cast<GtkDesktop*>(self)->xembed_source_ = 0;
    static_cast<GtkDesktop*>(self)->try_xembed_stand_in();
    return G_SOURCE_REMOVE;
  }, this);
  no_host_source_ = g_timeout_add_seconds(no_tray_notice_seconds(g_getenv(kNoTrayNoticeVariable)),
                                          +[](gpointer self) -> gboolean {
                                            static_cast<GtkDesktop*>(self)->no_host_source_ = 0;
                                            static_cast<GtkDesktop*>(self)->tell_when_no_tray_host();
                                            return G_SOURCE_REMOVE;
                                          },
                                          this);
  return std::nullopt;
}

void GtkDesktop::set_tray_menu(const std::string& id, MenuModel menu) {
  run_on_main([this, id, menu = std::move(menu)]() mutable {
    if (tray_menu_ == nullptr || id != tray_id_) return;  // no such icon: dropped
    tray_menu_->show(menu);
    if (xembed_icon_) xembed_icon_->set_menu(menu);
    tray_model_ = std::move(menu);
  });
}

void GtkDesktop::set_tray_state(const std::string& id, const TrayState& state) {
  run_on_main([this, id, state] {
    if (id != tray_id_) return;
    tray_state_ = state;
    if (status_item_) status_item_->show(status_item_look(state));
    if (xembed_icon_) xembed_icon_->show(status_item_look(state));
  });
}

void GtkDesktop::tray_host_changed(bool registered) {
  if (registered) host_seen_ = true;
  // The stand-in goes for good: this desktop hosts StatusNotifierItems.
  if (registered && xembed_icon_) xembed_icon_->hide();
  if (registered && window_wait_source_ != 0) end_window_wait();
  if (registered) withdraw_no_tray_notice();
  if (!registered && tray_menu_) tray_menu_->host_gone();
}

bool GtkDesktop::tray_shows_icon() const {
  return host_seen_ || (status_item_ != nullptr && status_item_->registered()) ||
         (xembed_icon_ != nullptr && xembed_icon_->embedded());
}

// Some seconds after start without a StatusNotifierItem host, on X11: the
// XEmbed tray icon stands in, for panels that host only those.
void GtkDesktop::try_xembed_stand_in() {
  if (tray_shows_icon() || xembed_icon_ != nullptr || !GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
  const TrayState state = tray_state_.title.empty() ? TrayState{false, kAppName} : tray_state_;
  xembed_icon_ = std::make_unique<XEmbedIcon>(
      tray_icon_folder(), status_item_look(state),
      [this](const std::string& item_id) {
        if (on_menu_action_) on_menu_action_(item_id);
      },
      [this] { withdraw_no_tray_notice(); });
  xembed_icon_->set_menu(tray_model_);
}

// Once, well after start (a session that is logging in may bring its panel
// up many seconds after the app): without a tray the icon is nowhere, and
// the user learns how to reach the app and how to get the icon.
void GtkDesktop::tell_when_no_tray_host() {
  if (tray_shows_icon() || no_tray_notice_ != NoticeState::kNone) return;
  const NoTrayNotice notice = no_tray_notice(g_getenv("XDG_CURRENT_DESKTOP"));
  std::fprintf(stderr, "kestrove: %s. %s\n", notice.title.c_str(), notice.full.c_str());
  no_tray_notice_ = NoticeState::kPosting;
  post_notification({notice.title, notice.body, [this] { show_setup_window(); }, [this](uint32_t id) {
                       no_tray_notice_id_ = id;
                       if (no_tray_notice_ == NoticeState::kWithdrawn) {
                         withdraw_no_tray_notice();
                       } else {
                         no_tray_notice_ = NoticeState::kShown;
                       }
                     }, std::nullopt});
}

// A tray took the icon after the user was told there is none: the notice
// goes (once the server has said which it is).
void GtkDesktop::withdraw_no_tray_notice() {
  if (no_tray_notice_ == NoticeState::kPosting) no_tray_notice_ = NoticeState::kWithdrawn;
  if (no_tray_notice_id_ == 0 || session_bus_ == nullptr) return;
  close_notification(no_tray_notice_id_);
  no_tray_notice_id_ = 0;
  no_tray_notice_ = NoticeState::kWithdrawn;
}

// The first window asked for before the tray item has reached a host waits
// until it has, so the status-bar icon and its menu come first; a second at
// most, once: without a host, this and every later window open at once.
bool GtkDesktop::wait_for_tray_before_window() {
  if (window_wait_over_ || setup_window_) return false;
  if (status_item_ == nullptr || status_item_->registered()) {
    window_wait_over_ = true;
    return false;
  }
  if (window_wait_source_ == 0) {
    window_wait_source_ = g_timeout_add(kWindowWaitMs, +[](gpointer self) -> gboolean {
      static_cast<GtkDesktop*>(self)->window_wait_source_ = 0;  // ends by returning G_SOURCE_REMOVE
      static_cast<GtkDesktop*>(self)->end_window_wait();
      return G_SOURCE_REMOVE;
    }, this);
  }
  return true;  // one window comes when the wait ends
}

void GtkDesktop::end_window_wait() {
  if (window_wait_source_ != 0) g_source_remove(window_wait_source_);
  window_wait_source_ = 0;
  window_wait_over_ = true;
  show_setup_window();
}

void GtkDesktop::show_setup_window() {
  if (wait_for_tray_before_window()) return;
  // The window is a program of its own; closing it ends that program and
  // leaves the app in the tray, and the next request starts a fresh one.
  if (!setup_window_) setup_window_ = std::make_unique<SetupWindowProcess>(page_commands_);
  setup_window_->show(activation_token_.take(ActivationTokenSlot::Clock::now()));
}

void GtkDesktop::hand_activation_token(const std::string& token) {
  activation_token_.offer(token, ActivationTokenSlot::Clock::now());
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
  // Started as the collector is, with default signal handling, so the
  // browser it may start does not inherit the app's ignored SIGPIPE.
  pid_t pid = 0;
  if (int error = spawn_detached("xdg-open", {url}, pid)) return os_error_text(error);
  // Not waited for (it may live as long as the browser); reaped by the loop.
  g_child_watch_add(pid, reap_child, nullptr);
  return std::nullopt;
}

void GtkDesktop::notify(const std::string& title, const std::string& message, std::function<void()> on_open) {
  run_on_main([this, n = Notification{title, message, std::move(on_open), nullptr, std::nullopt}]() mutable {
    post_notification(std::move(n));
  });
}

void GtkDesktop::notify_in_place(NotificationSlot slot, const std::string& title, const std::string& message,
                                 std::function<void()> on_open) {
  run_on_main([this, n = Notification{title, message, std::move(on_open), nullptr, slot}]() mutable {
    post_notification(std::move(n));
  });
}

void GtkDesktop::withdraw_notification(NotificationSlot slot) {
  run_on_main([this, slot] { withdraw_slot(slot); });
}

void GtkDesktop::post_notification(Notification notification) {
  if (session_bus_ == nullptr) return;
  if (capabilities_ == Capabilities::kKnown) {
    send_notification(notification);
    return;
  }
  // A slot's notification that waits is replaced by a later one there.
  if (notification.slot) {
    std::erase_if(awaiting_capabilities_, [&](const Notification& n) { return n.slot == notification.slot; });
  }
  if (awaiting_capabilities_.size() >= kMaxAwaitingCapabilities) awaiting_capabilities_.pop_front();
  awaiting_capabilities_.push_back(std::move(notification));
  if (capabilities_ == Capabilities::kAsking) return;
  capabilities_ = Capabilities::kAsking;
  g_dbus_connection_call(
      session_bus_, kNotificationsName, kNotificationsPath, kNotificationsName, "GetCapabilities", nullptr,
      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kNotificationCallTimeoutMs, cancellable_,
      [](GObject* bus, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (!call_cancelled(error)) static_cast<GtkDesktop*>(self)->capabilities_answered(reply);
        if (error) g_error_free(error);
        if (reply) g_variant_unref(reply);
      },
      this);
}

void GtkDesktop::capabilities_answered(GVariant* reply) {
  server_body_markup_ = false;
  server_actions_ = false;
  if (reply != nullptr) {
    GVariantIter* iter = nullptr;
    const char* capability = nullptr;
    g_variant_get(reply, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &capability)) {
      if (g_strcmp0(capability, "body-markup") == 0) server_body_markup_ = true;
      if (g_strcmp0(capability, "actions") == 0) server_actions_ = true;
    }
    g_variant_iter_free(iter);
    capabilities_ = Capabilities::kKnown;
  } else {
    // No server (yet): the waiting notifications go out plain, and the next
    // one asks again.
    capabilities_ = Capabilities::kUnknown;
  }
  std::deque<Notification> waiting;
  waiting.swap(awaiting_capabilities_);
  for (const Notification& notification : waiting) send_notification(notification);
}

void GtkDesktop::send_notification(const Notification& notification) {
  uint32_t replaces = 0;
  if (notification.slot) {
    Slot& slot = slots_[*notification.slot];
    if (slot.sending) {
      slot.next = notification;
      slot.withdraw = false;
      return;
    }
    slot.sending = true;
    replaces = slot.id;
  }
  // Servers that parse markup in the body would read "&" and "<" in a
  // product name as markup.
  std::string body = bus_text(notification.message);
  if (server_body_markup_) body = escape_markup(body);
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  const bool clickable = server_actions_ && notification.on_open;
  if (clickable) {
    g_variant_builder_add(&actions, "s", kOpenActionKey);
    g_variant_builder_add(&actions, "s", kOpenActionLabel);
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kDesktopEntry));
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", kAppName, replaces, notification_icon().c_str(),
                                       bus_text(notification.title).c_str(), body.c_str(), &actions, &hints, -1);
  if (!clickable && !notification.on_posted && !notification.slot) {
    // Unanswered: a missing notification service is ignored.
    g_dbus_connection_call(session_bus_, kNotificationsName, kNotificationsPath, kNotificationsName, "Notify",
                           parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, kNotificationCallTimeoutMs, nullptr,
                           nullptr, nullptr);
    return;
  }
  // The answer is the notification's id, which a click will name.
  struct Call {
    GtkDesktop* self;
    std::function<void()> on_open;
    std::function<void(uint32_t)> on_posted;
    std::optional<NotificationSlot> slot;
  };
  g_dbus_connection_call(
      session_bus_, kNotificationsName, kNotificationsPath, kNotificationsName, "Notify", parameters,
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kNotificationCallTimeoutMs, cancellable_,
      [](GObject* bus, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        guint32 id = 0;
        if (reply != nullptr) {
          g_variant_get(reply, "(u)", &id);
          if (call->on_open) call->self->notification_posted(id, std::move(call->on_open));
          if (call->on_posted) call->on_posted(id);
          g_variant_unref(reply);
        }
        // "Cancelled" means the desktop is gone; any other failure leaves
        // the slot empty, and what waits for it is sent afresh.
        if (call->slot && !call_cancelled(error)) call->self->slot_sent(*call->slot, id);
        if (error) g_error_free(error);
      },
      new Call{this, clickable ? notification.on_open : nullptr, notification.on_posted, notification.slot});
}

void GtkDesktop::slot_sent(NotificationSlot which, uint32_t id) {
  Slot& slot = slots_[which];
  slot.sending = false;
  slot.id = id;
  if (slot.withdraw) {
    slot.withdraw = false;
    withdraw_slot(which);
  } else if (slot.next) {
    Notification next = std::move(*slot.next);
    slot.next.reset();
    send_notification(next);
  }
}

void GtkDesktop::withdraw_slot(NotificationSlot which) {
  std::erase_if(awaiting_capabilities_, [&](const Notification& n) { return n.slot == which; });
  Slot& slot = slots_[which];
  slot.next.reset();
  if (slot.sending) {
    slot.withdraw = true;  // once its id is known
    return;
  }
  if (slot.id != 0) close_notification(slot.id);
  slot.id = 0;
}

void GtkDesktop::close_notification(uint32_t id) {
  g_dbus_connection_call(session_bus_, kNotificationsName, kNotificationsPath, kNotificationsName,
                         "CloseNotification", g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         kNotificationCallTimeoutMs, nullptr, nullptr, nullptr);
  open_actions_.erase(id);
}

void GtkDesktop::notification_posted(uint32_t id, std::function<void()> on_open) {
  open_actions_[id] = std::move(on_open);
  // Servers close notifications on their own; those never closed or clicked
  // are forgotten, oldest first.
  while (open_actions_.size() > kMaxOpenActions) open_actions_.erase(open_actions_.begin());
}

void GtkDesktop::notification_signal(const char* name, GVariant* parameters) {
  if (g_strcmp0(name, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const char* key = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &key);
    auto it = open_actions_.find(id);
    if (it == open_actions_.end() || g_strcmp0(key, kOpenActionKey) != 0) return;
    std::function<void()> on_open = std::move(it->second);
    open_actions_.erase(it);
    if (on_open) on_open();
  } else if (g_strcmp0(name, "ActivationToken") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    // Comes just before the click's ActionInvoked: the window it opens may
    // come to the front with it.
    guint32 id = 0;
    const char* token = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &token);
    if (open_actions_.contains(id)) hand_activation_token(token);
  } else if (g_strcmp0(name, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    open_actions_.erase(id);
    // Gone from the screen (dismissed, expired): the next one in its slot
    // is a new notification.
    for (auto& [which, slot] : slots_) {
      if (slot.id == id) slot.id = 0;
    }
  }
}

// The app icon by name where the icon theme has it (an installed package);
// otherwise, as when run from a build folder, the picture compiled into the
// app, by its file's address.
const std::string& GtkDesktop::notification_icon() {
  if (!notification_icon_.empty()) return notification_icon_;
  notification_icon_ = kAppIconName;
  if (!app_icon_installed()) {
    if (auto path = write_icon(std::string(kAppIconName) + ".png", kestrove_app_png, kestrove_app_png_size)) {
      if (char* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr)) {
        notification_icon_ = uri;
        g_free(uri);
      }
    }
  }
  return notification_icon_;
}

int GtkDesktop::run() {
  gtk_main();
  loop_ended_.store(true, std::memory_order_release);
  // The window's program (and the web engine's processes) end with the app.
  setup_window_.reset();
  return exit_code_;
}

}  // namespace kestrove
