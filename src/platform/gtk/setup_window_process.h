// The setup window as a program of its own (kestrove-setup-window), so that
// the app never loads the web engine: started when the window is opened,
// ended when the user closes it. It reaches the app over a private channel,
// a socket pair whose one end it inherits (see shell/window_channel.h); the
// page's calls go to the app's command handler as they would in-process.
//
// Main thread only.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "shell/page_bridge.h"

namespace kestrove {

class ChannelSocket;
class WindowCallServer;

// The window program's descriptor for the channel.
inline constexpr int kWindowChannelFd = 3;
inline constexpr const char* kWindowProgram = "kestrove-setup-window";

class SetupWindowProcess {
 public:
  explicit SetupWindowProcess(PageCommandHandler commands);
  // Ends a window still open, with every process it started, and what is
  // left of the windows before it: for the app's end, as it waits for them
  // (at most a couple of seconds) and kills what does not end.
  ~SetupWindowProcess();
  SetupWindowProcess(const SetupWindowProcess&) = delete;
  SetupWindowProcess& operator=(const SetupWindowProcess&) = delete;

  // Brings the window to the front, starting its program when none runs.
  // `activation_token` (may be empty) is the desktop's permission to raise
  // a window, handed on from whatever asked for it.
  void show(const std::string& activation_token);

 private:
  friend struct ProgramWatch;
  void start(const std::string& activation_token);
  void flush();
  // The channel closed or failed: the window is gone or must go.
  void drop_channel();
  void program_ended(pid_t pid);

  PageCommandHandler commands_;
  pid_t pid_ = 0;  // the running window program, 0 when none
  unsigned flush_source_ = 0;
  std::string last_token_;  // of the latest show()
  // A window found that this machine's graphics need safe rendering: the
  // windows after it start with it, for as long as the app runs.
  bool safe_rendering_ = false;
  std::unique_ptr<WindowCallServer> server_;
  std::unique_ptr<ChannelSocket> socket_;
};

// Where the window program is: beside the app's executable, or else in the
// folder the package installs it to. Nothing when neither has it.
std::optional<std::string> find_window_program();

}  // namespace kestrove
