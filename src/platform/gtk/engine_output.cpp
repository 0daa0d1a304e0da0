#include "platform/gtk/engine_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

namespace kestrove {
namespace {

constexpr size_t kKept = 16 * 1024;

struct Passage {
  std::mutex mutex;
  int read_end = -1;
  int original = -1;  // where standard error went before
  std::string kept;

  // Moves what the pipe holds now to the original standard error and the
  // kept tail. Answers false once the pipe has ended. Holds the mutex.
  bool drain_locked() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(read_end, buffer, sizeof buffer);
      if (n > 0) {
        pass_on(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }

  void pass_on(const char* bytes, size_t size) {
    for (size_t done = 0; done < size;) {
      const ssize_t n = ::write(original, bytes + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the original is gone: only keep
      done += static_cast<size_t>(n);
    }
    kept.append(bytes, size);
    if (kept.size() > kKept) kept.erase(0, kept.size() - kKept);
  }
};

Passage& passage() {
  static Passage* p = new Passage;  // used by its thread until the process ends
  return *p;
}

}  // namespace

void keep_engine_output() {
  Passage& p = passage();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  const int original = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  // The read end does not block: the thread polls it, and a reader on the
  // main thread only takes what is there.
  if (original < 0 || ::fcntl(fds[0], F_SETFL, O_NONBLOCK) != 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
    if (original >= 0) ::close(original);
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  ::close(fds[1]);
  p.read_end = fds[0];
  p.original = original;
  try {
    std::thread([&p] {
      for (;;) {
        pollfd ready{p.read_end, POLLIN, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return;
        std::lock_guard<std::mutex> lock(p.mutex);
        if (!p.drain_locked()) return;
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread: put standard error back as it was.
    ::dup2(original, STDERR_FILENO);
    ::close(original);
    ::close(p.read_end);
    p.read_end = p.original = -1;
  }
}

std::string recent_engine_output() {
  Passage& p = passage();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (p.read_end >= 0) p.drain_locked();
  return p.kept;
}

}  // namespace kestrove
