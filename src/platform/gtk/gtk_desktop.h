// The Linux desktop: GTK 3 main loop, the tray icon as a StatusNotifierItem
// with its menu exported over D-Bus, notifications through
// org.freedesktop.Notifications, links through xdg-open, and the setup
// window, a program of its own (see setup_window_process.h).
//
// Construct and destroy on the main thread (no display needed). Thread rules are
// those of Desktop.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/desktop.h"
#include "desktop/window_raise.h"
#include "shell/page_bridge.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;
typedef struct _GVariant GVariant;

namespace kestrove {

class SetupWindowProcess;
class StatusNotifierItem;
class TrayMenu;
class XEmbedIcon;
class PopupWatch;

class GtkDesktop : public Desktop {
 public:
  explicit GtkDesktop(PageCommandHandler page_commands);
  ~GtkDesktop() override;

  bool run_on_main(std::function<void()> task) override;
  std::optional<std::string> create_tray_icon(
      const std::string& id, std::function<void(const std::string&)> on_menu_action) override;
  void set_tray_menu(const std::string& id, MenuModel menu) override;
  void show_setup_window() override;
  void quit(int code) override;
  std::optional<std::string> open_link(const std::string& url) override;
  void set_tray_state(const std::string& id, const TrayState& state) override;
  void notify(const std::string& title, const std::string& message, std::function<void()> on_open) override;
  void notify_in_place(NotificationSlot slot, const std::string& title, const std::string& message,
                       std::function<void()> on_open) override;
  void withdraw_notification(NotificationSlot slot) override;
  // Status-bar hosts close an open menu when the placeholder replaces it.
  bool placeholder_on_timed_refresh() const override { return false; }

  // The desktop's permission to raise a window (an activation token or
  // startup id) that came with a request for the setup window; used by the
  // next show_setup_window().
  void hand_activation_token(const std::string& token);

  // Runs the main loop until quit(), then ends the setup window's program;
  // answers the exit code. Closing the setup window does not end it: the app
  // stays in the tray. The session bus going away quits with 0.
  int run();

 private:
  bool wait_for_tray_before_window();

  // Notifications, all on the main thread. What the server can do is asked
  // once (GetCapabilities); notifications posted meanwhile wait for the answer.
  struct Notification {
    std::string title;
    std::string message;
    std::function<void()> on_open;
    std::function<void(uint32_t)> on_posted;  // given the server's id for it
    std::optional<NotificationSlot> slot;     // replaces the one shown there
  };
  void post_notification(Notification notification);
  void send_notification(const Notification& notification);
  // A slot's notification is sent with the id of the one it replaces, which
  // the server answers: while that answer is awaited, the latest step asked
  // of the slot (a notification or a withdrawal) waits.
  struct Slot {
    uint32_t id = 0;  // the server's id of the one shown; 0 for none
    bool sending = false;
    std::optional<Notification> next;
    bool withdraw = false;
  };
  void slot_sent(NotificationSlot slot, uint32_t id);
  void withdraw_slot(NotificationSlot slot);
  void close_notification(uint32_t id);
  std::map<NotificationSlot, Slot> slots_;
  void capabilities_answered(GVariant* reply);
  void notification_posted(uint32_t id, std::function<void()> on_open);
  void notification_signal(const char* name, GVariant* parameters);
  const std::string& notification_icon();

  PageCommandHandler page_commands_;
  std::function<void(const std::string&)> on_menu_action_;
  std::string tray_id_;
  std::unique_ptr<TrayMenu> tray_menu_;
  std::unique_ptr<StatusNotifierItem> status_item_;
  std::unique_ptr<PopupWatch> popup_watch_;  // hosts' menu windows on X11, for the tray menu
  void tray_host_changed(bool registered);
  bool tray_shows_icon() const;
  void try_xembed_stand_in();
  void tell_when_no_tray_host();
  void withdraw_no_tray_notice();
  // On X11, where no StatusNotifierItem host has taken the item a few
  // seconds after start, an XEmbed tray icon stands in (see xembed_icon.h).
  std::unique_ptr<XEmbedIcon> xembed_icon_;
  bool host_seen_ = false;  // a StatusNotifierItem host took the item once
  MenuModel tray_model_;    // the latest menu and state, for the stand-in
  TrayState tray_state_;
  // The first window waits, once and briefly, for the tray item to reach a
  // host; later ones open at once, with or without a host.
  unsigned window_wait_source_ = 0;
  bool window_wait_over_ = false;
  void end_window_wait();
  unsigned xembed_source_ = 0;   // the XEmbed stand-in, some seconds after start without a host
  unsigned no_host_source_ = 0;  // the notice, later, when no tray has taken the icon
  // The no-tray notice, posted at most once and withdrawn when a tray takes
  // the icon after all; its id is known once the server has answered.
  enum class NoticeState { kNone, kPosting, kShown, kWithdrawn } no_tray_notice_ = NoticeState::kNone;
  uint32_t no_tray_notice_id_ = 0;
  GDBusConnection* session_bus_ = nullptr;
  GCancellable* cancellable_ = nullptr;  // cancelled when this desktop goes
  unsigned notification_signals_ = 0;
  unsigned long bus_closed_handler_ = 0;
  enum class Capabilities { kUnknown, kAsking, kKnown } capabilities_ = Capabilities::kUnknown;
  bool server_body_markup_ = false;
  bool server_actions_ = false;
  std::deque<Notification> awaiting_capabilities_;
  std::map<uint32_t, std::function<void()>> open_actions_;  // by notification id
  std::string notification_icon_;
  std::unique_ptr<SetupWindowProcess> setup_window_;
  ActivationTokenSlot activation_token_;  // for the next show_setup_window()
  std::atomic<bool> loop_ended_{false};
  int exit_code_ = 0;
};

}  // namespace kestrove
