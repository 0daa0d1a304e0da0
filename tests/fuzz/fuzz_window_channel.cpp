// The setup window's channel as the app reads it: any bytes, in any pieces,
// through the frame reader and the app's end. The frames read are the same
// however the bytes are split, every frame the app queues for the window
// reads back as one message, and the queue stays within its bound.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "shell/window_call_server.h"
#include "shell/window_channel.h"

namespace kestrove {
namespace {

using nlohmann::json;

std::vector<std::string> frames_of(const std::vector<std::string_view>& pieces, size_t limit) {
  FrameReader reader(limit);
  std::vector<std::string> out;
  for (std::string_view piece : pieces) {
    reader.feed(piece, [&](Result<json> frame) {
      out.push_back(frame.ok() ? frame.value().dump() : "error: " + frame.failure());
    });
  }
  return out;
}

}  // namespace
}  // namespace kestrove

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrove;
  FuzzedDataProvider provider(data, size);
  const size_t limit = provider.ConsumeIntegralInRange<size_t>(1, 4096);
  const std::string bytes = provider.ConsumeRemainingBytesAsString();
  std::vector<std::string_view> pieces;
  for (size_t at = 0, step = 1; at < bytes.size(); at += step, step = step % 13 + 1) {
    pieces.push_back(std::string_view(bytes).substr(at, step));
  }
  FUZZ_CHECK(frames_of(pieces, limit) == frames_of({bytes}, limit));

  const WindowCallLimits limits{.frame = 2048, .queued = 8192, .in_flight = 4};
  std::vector<std::function<void(bool, json)>> held;
  WindowCallServer server(
      [&](const std::string& name, const json& args, std::function<void(bool, json)> reply) {
        if (name.size() % 3 == 0) return false;
        if (name.size() % 3 == 1) reply(true, args);
        else held.push_back(std::move(reply));
        return true;
      },
      limits);
  for (std::string_view piece : pieces) server.received(piece);
  for (auto& reply : held) reply(false, json("late"));
  FUZZ_CHECK(server.outgoing().pending().size() <= limits.queued);
  FrameReader back(limits.frame);
  back.feed(server.outgoing().pending(), [](Result<json> frame) { FUZZ_CHECK(frame.ok()); });
  FUZZ_CHECK(!back.inside_frame());
  return 0;
}
