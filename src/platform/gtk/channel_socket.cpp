#include "platform/gtk/channel_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <glib-unix.h>

namespace kestrove {
namespace {

// Read at most this much per wake-up, so one busy peer cannot hold the loop.
constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

ChannelSocket::ChannelSocket(int fd, OutgoingBuffer& outgoing, std::function<void(std::string_view)> on_bytes,
                             std::function<void()> on_closed)
    : fd_(fd), outgoing_(outgoing), on_bytes_(std::move(on_bytes)), on_closed_(std::move(on_closed)) {
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  read_source_ = g_unix_fd_add(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                               reinterpret_cast<GUnixFDSourceFunc>(&ChannelSocket::on_readable), this);
}

ChannelSocket::~ChannelSocket() {
  *alive_ = false;
  if (read_source_ != 0) g_source_remove(read_source_);
  if (write_source_ != 0) g_source_remove(write_source_);
  if (fd_ >= 0) ::close(fd_);
}

void ChannelSocket::close_now() {
  // Both watches go with the descriptor; the owner hears of it once.
  if (read_source_ != 0) g_source_remove(read_source_);
  if (write_source_ != 0) g_source_remove(write_source_);
  read_source_ = write_source_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (auto closed = std::move(on_closed_)) closed();
}

int ChannelSocket::on_readable(int, unsigned, void* data) {
  auto* self = static_cast<ChannelSocket*>(data);
  char buffer[kReadChunk];
  const ssize_t n = ::read(self->fd_, buffer, sizeof buffer);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  if (n <= 0) {
    self->read_source_ = 0;  // removed by the answer below
    self->close_now();
    return G_SOURCE_REMOVE;
  }
  std::shared_ptr<bool> alive = self->alive_;
  self->on_bytes_(std::string_view(buffer, static_cast<size_t>(n)));
  return *alive ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void ChannelSocket::flush() {
  while (fd_ >= 0 && !outgoing_.empty()) {
    std::string_view pending = outgoing_.pending();
    const ssize_t n = ::send(fd_, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      outgoing_.consume(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (write_source_ == 0) {
        write_source_ = g_unix_fd_add(fd_, static_cast<GIOCondition>(G_IO_OUT | G_IO_HUP | G_IO_ERR),
                                      reinterpret_cast<GUnixFDSourceFunc>(&ChannelSocket::on_writable), this);
      }
      return;
    }
    close_now();  // the other end is gone (EPIPE) or the socket failed
    return;
  }
  if (write_source_ != 0) {
    g_source_remove(write_source_);
    write_source_ = 0;
  }
}

int ChannelSocket::on_writable(int, unsigned, void* data) {
  auto* self = static_cast<ChannelSocket*>(data);
  // flush() removes this source itself once everything is written.
  std::shared_ptr<bool> alive = self->alive_;
  const unsigned source = self->write_source_;
  self->flush();
  if (!*alive) return G_SOURCE_REMOVE;
  return self->write_source_ == source && source != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace kestrove
