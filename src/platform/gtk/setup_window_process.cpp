#include "platform/gtk/setup_window_process.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <glib.h>

#include "base/executable_path.h"
#include "base/os_error.h"
#include "base/process.h"
#include "desktop/safe_rendering.h"
#include "platform/gtk/channel_socket.h"
#include "shell/window_call_server.h"

#ifndef KESTROVE_INSTALLED_LIBEXEC
#define KESTROVE_INSTALLED_LIBEXEC "/usr/lib/kestrove"
#endif

namespace kestrove {

std::optional<std::string> find_window_program() {
  std::vector<std::string> candidates;
  if (std::optional<std::string> exe = executable_path()) {
    candidates.push_back(exe->substr(0, exe->find_last_of('/') + 1) + kWindowProgram);
  }
  candidates.push_back(std::string(KESTROVE_INSTALLED_LIBEXEC) + "/" + kWindowProgram);
  for (const std::string& path : candidates) {
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::nullopt;
}

// A window program's end, reported to its owner while that exists; the
// program is reaped either way.
struct ProgramWatch {
  SetupWindowProcess* owner;
  pid_t pid;
  void report() {
    if (owner != nullptr) owner->program_ended(pid);
  }
};

namespace {

std::vector<ProgramWatch*>& live_watches() {
  static std::vector<ProgramWatch*> watches;
  return watches;
}

// How long a window program and the web engine's processes in its group get
// to end once told to, before they are killed: as long as a collector run.
constexpr std::chrono::milliseconds kEndGrace{2000};

// A group told to end, and the timer that kills what is left of it.
struct EndingGroup {
  pid_t group;
  unsigned kill_source;
};

std::vector<EndingGroup>& ending_groups() {
  static std::vector<EndingGroup> groups;
  return groups;
}

bool group_gone(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

// The window program leads a process group with the web engine's processes
// in it. They are told to end (SIGTERM), and what is still there after the
// grace is killed, so that a program that hangs, or ignores the request,
// never lingers. Never blocks.
void end_group(pid_t leader) {
  if (leader <= 0) return;
  ::kill(-leader, SIGTERM);
  for (const EndingGroup& g : ending_groups()) {
    if (g.group == leader) return;  // already on its way out
  }
  const unsigned source = g_timeout_add(
      static_cast<guint>(kEndGrace.count()),
      [](gpointer data) -> gboolean {
        const pid_t group = static_cast<pid_t>(GPOINTER_TO_INT(data));
        if (!group_gone(group)) ::kill(-group, SIGKILL);
        std::erase_if(ending_groups(), [group](const EndingGroup& g) { return g.group == group; });
        return G_SOURCE_REMOVE;
      },
      GINT_TO_POINTER(leader));
  ending_groups().push_back({leader, source});
}

// For the app's end, when no main loop runs any more: every group told to
// end (`leader`'s with them) is waited for at most the grace, and what is
// left of them is killed then, so that nothing of a window outlives the app.
void end_groups_now(pid_t leader) {
  end_group(leader);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + kEndGrace;
  bool leader_reaped = leader <= 0;
  auto all_gone = [] {
    return std::all_of(ending_groups().begin(), ending_groups().end(),
                       [](const EndingGroup& g) { return group_gone(g.group); });
  };
  while (Clock::now() < deadline) {
    // Its child watch no longer runs: the ended leader is reaped here, or
    // it would stay a zombie in its group (answered "no child" when the
    // watch got to it first).
    if (!leader_reaped) leader_reaped = ::waitpid(leader, nullptr, WNOHANG) != 0;
    if (leader_reaped && all_gone()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (const EndingGroup& g : std::vector<EndingGroup>(ending_groups())) {
    g_source_remove(g.kill_source);
    if (!group_gone(g.group)) ::kill(-g.group, SIGKILL);
  }
  ending_groups().clear();
}

}  // namespace

SetupWindowProcess::SetupWindowProcess(PageCommandHandler commands) : commands_(std::move(commands)) {}

SetupWindowProcess::~SetupWindowProcess() {
  for (ProgramWatch* watch : live_watches()) {
    if (watch->owner == this) watch->owner = nullptr;
  }
  if (flush_source_ != 0) g_source_remove(flush_source_);
  socket_.reset();
  server_.reset();
  end_groups_now(pid_);
}

void SetupWindowProcess::show(const std::string& activation_token) {
  last_token_ = activation_token;
  if (server_) {
    server_->present(activation_token);
    return;
  }
  start(activation_token);
}

void SetupWindowProcess::start(const std::string& activation_token) {
  std::optional<std::string> program = find_window_program();
  if (!program) {
    g_warning("the setup window's program (%s) was not found beside the app", kWindowProgram);
    return;
  }
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    g_warning("the setup window could not be started: %s", os_error_text(errno).c_str());
    return;
  }
  HelperSpawn extra;
  extra.handed_fd = fds[1];
  extra.handed_as = kWindowChannelFd;
  if (!activation_token.empty()) {
    // The same token under its Wayland and its X11 name.
    extra.environment = {"XDG_ACTIVATION_TOKEN=" + activation_token, "DESKTOP_STARTUP_ID=" + activation_token};
  }
  if (safe_rendering_) extra.environment.push_back(std::string(kSafeRenderingVariable) + "=1");
  pid_t pid = 0;
  const int error = spawn_helper(*program, {}, extra, pid);
  ::close(fds[1]);
  if (error != 0) {
    ::close(fds[0]);
    g_warning("the setup window could not be started: %s", os_error_text(error).c_str());
    return;
  }
  pid_ = pid;
  auto* watch = new ProgramWatch{this, pid};
  live_watches().push_back(watch);
  g_child_watch_add_full(
      G_PRIORITY_DEFAULT, pid,
      [](GPid ended, gint, gpointer data) {
        auto* w = static_cast<ProgramWatch*>(data);
        end_group(ended);
        w->report();
      },
      watch,
      [](gpointer data) {
        auto* w = static_cast<ProgramWatch*>(data);
        std::erase(live_watches(), w);
        delete w;
      });

  server_ = std::make_unique<WindowCallServer>(commands_);
  server_->on_safe_rendering([this] { safe_rendering_ = true; });
  server_->on_queued([this] {
    // Written from the main loop, never from inside a call's answer.
    if (flush_source_ == 0) {
      flush_source_ = g_idle_add(
          [](gpointer self) -> gboolean {
            static_cast<SetupWindowProcess*>(self)->flush_source_ = 0;
            static_cast<SetupWindowProcess*>(self)->flush();
            return G_SOURCE_REMOVE;
          },
          this);
    }
  });
  socket_ = std::make_unique<ChannelSocket>(
      fds[0], server_->outgoing(), [this](std::string_view bytes) { server_->received(bytes); },
      [this] { drop_channel(); });
}

void SetupWindowProcess::flush() {
  if (!server_ || !socket_) return;
  if (server_->stuck()) {
    g_warning("the setup window stopped reading its answers; it is closed");
    drop_channel();
    return;
  }
  socket_->flush();
}

void SetupWindowProcess::drop_channel() {
  // Answers still to come for this window are dropped; the next request
  // starts a fresh one. A window asked to come up as it was closing did
  // not: a fresh one comes instead.
  const bool owed = server_ && server_->present_unconfirmed();
  socket_.reset();
  server_.reset();
  end_group(pid_);
  pid_ = 0;
  if (owed) start(last_token_);
}

void SetupWindowProcess::program_ended(pid_t pid) {
  if (pid != pid_) return;  // one that was already let go
  socket_.reset();
  server_.reset();
  pid_ = 0;
}

}  // namespace kestrove
