// The app's end of the setup window's channel (see window_channel.h): reads
// the window's frames, hands each page call to the command handler exactly
// as the in-process window does, and queues the answers for the window.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/page_bridge.h"
#include "shell/window_channel.h"

namespace kestrove {

// Bytes queued for a window that does not read them; past this the window
// is taken to be stuck and the channel is to be closed.
inline constexpr size_t kMaxQueuedBytes = 2 * kMaxAppFrame;
// Calls of one window running at once; more are refused until some end.
inline constexpr size_t kMaxCallsInFlight = 32;
inline constexpr const char* kTooManyCalls = "Too many calls are running; try again when they have ended.";

// Answers that come after the window went (this object was destroyed) are
// dropped, and the collector runs of its calls still in flight are ended
// (their commands then save nothing: bridge.h).
struct WindowCallLimits {
  size_t frame = kMaxAppFrame;      // one message to the window
  size_t queued = kMaxQueuedBytes;  // bytes waiting for the window
  size_t in_flight = kMaxCallsInFlight;
};

class WindowCallServer {
 public:
  explicit WindowCallServer(PageCommandHandler commands, WindowCallLimits limits = WindowCallLimits());
  // Ends the collector runs of the window's calls still in flight.
  ~WindowCallServer();
  WindowCallServer(const WindowCallServer&) = delete;
  WindowCallServer& operator=(const WindowCallServer&) = delete;

  // Bytes read from the window, in any pieces.
  void received(std::string_view bytes);
  // Asks the window to come to the front.
  void present(const std::string& activation_token);
  // Whether a present() has not been confirmed by the window: a window that
  // was closing as it was asked never comes back, so a fresh one is due
  // when the channel ends now.
  bool present_unconfirmed() const;

  // What is to be written to the window.
  OutgoingBuffer& outgoing();
  // Whether the window stopped reading: the queue would have passed
  // kMaxQueuedBytes. Nothing more is queued; close the channel.
  bool stuck() const;
  size_t calls_in_flight() const;

  // Runs each time something was queued (to start writing).
  void on_queued(std::function<void()> callback);
  // Runs when the window says its page runs only with safe rendering.
  void on_safe_rendering(std::function<void()> callback);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kestrove
