// One app per user session. The first start owns the app's identifier on the
// session bus (a GApplication); a later start asks that one to bring up its
// setup window and ends. Needs only the session bus, not the display.
//
// A later start passes on the activation token its launcher gave it
// (XDG_ACTIVATION_TOKEN, or DESKTOP_STARTUP_ID on X11) in the platform data
// of org.freedesktop.Application.Activate, so that the window can be raised
// where the desktop allows it only with one (Wayland).
#pragma once

#include <functional>
#include <string>

typedef struct _GApplication GApplication;

namespace kestrove {

class SingleInstance {
 public:
  enum class Role {
    kFirst,     // this process is the app; later starts call on_second_start
    kHandedOn,  // another process is the app and has been asked to show its window
    kAlone,     // no session bus to meet others on: this process runs alone
  };

  // Main thread, before the main loop runs.
  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Role role() const { return role_; }

  // For kFirst: runs `action` on the main thread each time the app is
  // started again in this session, with the activation token the later
  // start was given by the desktop (empty when it had none).
  void on_second_start(std::function<void(const std::string& activation_token)> action);

 private:
  GApplication* application_ = nullptr;
  Role role_ = Role::kAlone;
  std::function<void(const std::string&)> on_second_start_;
};

}  // namespace kestrove
