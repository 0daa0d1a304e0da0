// One end of the setup window's channel on the GLib main loop: reads what
// arrives and writes what is queued, never blocking (see
// shell/window_channel.h for the frames).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "shell/window_channel.h"

namespace kestrove {

class ChannelSocket {
 public:
  // Takes `fd` (a stream socket; made non-blocking here). `on_bytes` gets
  // what arrives; `on_closed` runs once, when the other end has closed or
  // the socket fails. Either may destroy this object. `outgoing` is written
  // out by flush() and must outlive this object.
  ChannelSocket(int fd, OutgoingBuffer& outgoing, std::function<void(std::string_view)> on_bytes,
                std::function<void()> on_closed);
  ~ChannelSocket();
  ChannelSocket(const ChannelSocket&) = delete;
  ChannelSocket& operator=(const ChannelSocket&) = delete;

  // Writes what the socket takes now and the rest when it can take more.
  void flush();

 private:
  static int on_readable(int fd, unsigned condition, void* self);
  static int on_writable(int fd, unsigned condition, void* self);
  void close_now();

  int fd_;
  OutgoingBuffer& outgoing_;
  std::function<void(std::string_view)> on_bytes_;
  std::function<void()> on_closed_;
  unsigned read_source_ = 0;
  unsigned write_source_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestrove
