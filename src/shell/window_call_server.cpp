#include "shell/window_call_server.h"

#include <utility>

#include "base/process.h"
#include "shell/bridge.h"

namespace kestrove {

using nlohmann::json;

struct WindowCallServer::State {
  State(PageCommandHandler c, WindowCallLimits l) : commands(std::move(c)), limits(l), outgoing(l.queued) {}
  PageCommandHandler commands;
  WindowCallLimits limits;
  FrameReader reader{kMaxWindowFrame};
  OutgoingBuffer outgoing;
  bool stuck = false;
  size_t in_flight = 0;
  size_t presents_unconfirmed = 0;
  std::function<void()> on_queued;
  std::function<void()> on_safe_rendering;
  // The runs of this window's calls: stopped when the window goes.
  std::shared_ptr<RunStop> runs = std::make_shared<RunStop>();

  void send(const json& message) {
    if (stuck) return;
    std::optional<std::string> frame = encode_frame(message, limits.frame);
    if (!frame) {
      // An answer too large for the channel still answers its call.
      auto reply = message.find("reply");
      if (reply == message.end()) return;
      frame = encode_frame(channel_reply(reply->get<uint64_t>(), false, "The answer is too large to show."),
                           limits.frame);
    }
    if (!outgoing.append(*frame)) {
      stuck = true;
      return;
    }
    if (on_queued) on_queued();
  }

  void frame(Result<json> message, const std::weak_ptr<State>& self) {
    if (!message.ok()) {
      send(channel_error("The app could not read a message from the setup window: " + message.failure() + "."));
      return;
    }
    if (is_channel_presented(message.value())) {
      if (presents_unconfirmed > 0) --presents_unconfirmed;
      return;
    }
    if (is_channel_safe_rendering(message.value())) {
      if (on_safe_rendering) on_safe_rendering();
      return;
    }
    WindowCall call = read_window_call(message.value());
    if (!call.id) {
      send(channel_error("The app could not read a message from the setup window: it names no call."));
      return;
    }
    if (!call.command) {
      send(channel_reply(*call.id, false, kMalformedWindowCall));
      return;
    }
    if (in_flight >= limits.in_flight) {
      send(channel_reply(*call.id, false, kTooManyCalls));
      return;
    }
    ++in_flight;
    // Answered once, maybe after this end is gone: then only dropped.
    auto reply = [self, id = *call.id](bool ok, json answer) {
      std::shared_ptr<State> state = self.lock();
      if (!state) return;
      --state->in_flight;
      state->send(channel_reply(id, ok, std::move(answer)));
    };
    // The command takes this window's stop for its runs (bridge.h).
    ScopedRunStop owned_by_window(runs);
    if (!commands(*call.command, call.args, reply)) reply(false, json(command_not_found_text(*call.command)));
  }
};

WindowCallServer::WindowCallServer(PageCommandHandler commands, WindowCallLimits limits)
    : state_(std::make_shared<State>(std::move(commands), limits)) {}

WindowCallServer::~WindowCallServer() { state_->runs->stop(); }

void WindowCallServer::received(std::string_view bytes) {
  // A handler may answer at once, and the owner may drop this object from
  // on_queued: the state lives until the bytes are read.
  std::shared_ptr<State> state = state_;
  std::weak_ptr<State> self = state;
  state->reader.feed(bytes, [&](Result<json> message) { state->frame(std::move(message), self); });
}

void WindowCallServer::present(const std::string& activation_token) {
  ++state_->presents_unconfirmed;
  state_->send(channel_present(activation_token));
}

bool WindowCallServer::present_unconfirmed() const { return state_->presents_unconfirmed > 0; }

OutgoingBuffer& WindowCallServer::outgoing() { return state_->outgoing; }
bool WindowCallServer::stuck() const { return state_->stuck; }
size_t WindowCallServer::calls_in_flight() const { return state_->in_flight; }
void WindowCallServer::on_queued(std::function<void()> callback) { state_->on_queued = std::move(callback); }
void WindowCallServer::on_safe_rendering(std::function<void()> callback) {
  state_->on_safe_rendering = std::move(callback);
}

}  // namespace kestrove
