#include "shell/window_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_read.h"
#include "shell/window_call_server.h"

namespace kestrove {
namespace {

using nlohmann::json;

std::string frame_of(const json& message) { return encode_frame(message, kMaxAppFrame).value(); }

// A frame header naming `size` bytes, followed by `body` as it is.
std::string raw_frame(uint32_t size, const std::string& body) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((size >> shift) & 0xff));
  return out + body;
}

std::string raw_frame(const std::string& body) { return raw_frame(static_cast<uint32_t>(body.size()), body); }

// What a reader makes of `bytes`, fed in pieces of `piece` bytes: each frame
// as its JSON text or "error: <text>".
std::vector<std::string> read_frames(const std::string& bytes, size_t limit, size_t piece) {
  FrameReader reader(limit);
  std::vector<std::string> out;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    reader.feed(std::string_view(bytes).substr(at, piece), [&](Result<json> frame) {
      out.push_back(frame.ok() ? frame.value().dump() : "error: " + frame.failure());
    });
  }
  EXPECT_FALSE(reader.inside_frame());
  return out;
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(WindowChannel, FramesComeBackWholeAndInOrderHoweverTheBytesArrive) {
  const std::vector<json> messages = {
      channel_call(1, "collector_status", json::object()),
      channel_reply(1, true, {{"projects", json::array({"Atlas", "Borealis"})}, {"text", "\u00e9\u2026"}}),
      channel_present("token-1"),
      channel_error("bad"),
  };
  std::string bytes;
  for (const json& m : messages) bytes += frame_of(m);
  std::vector<std::string> expected;
  for (const json& m : messages) expected.push_back(m.dump());
  for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, bytes.size()}) {
    EXPECT_EQ(read_frames(bytes, kMaxWindowFrame, piece), expected) << "pieces of " << piece;
  }
}

TEST(WindowChannel, AFrameThatCannotBeReadIsReportedAndTheNextIsRead) {
  const std::string next = raw_frame(R"({"call":2})");
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"larger than the limit", raw_frame(100, std::string(100, 'x')),
       "error: a message of 100 bytes is larger than the 64 bytes allowed"},
      {"empty", raw_frame(""), "error: an empty message"},
      {"not JSON", raw_frame("{\"call\":"), "error: "},
      {"not an object", raw_frame("[1,2]"), "error: a message that is not a JSON object"},
      {"nested too deep", raw_frame("{\"a\":" + nested(kMaxJsonDepth) + "}"),
       "error: JSON nested deeper than 256 levels"},
      {"invalid UTF-8", raw_frame("{\"a\":\"\xff\"}"), "error: "},
  };
  for (const Case& c : cases) {
    // A deep frame is larger than the small limit: its own reader allows it.
    const size_t limit = std::string_view(c.what) == "larger than the limit" ? 64 : kMaxWindowFrame;
    for (size_t piece : {size_t{1}, size_t{1000}}) {
      std::vector<std::string> frames = read_frames(c.bytes + next, limit, piece);
      ASSERT_EQ(frames.size(), 2u) << c.what;
      EXPECT_TRUE(frames[0].starts_with(c.error)) << c.what << ": " << frames[0];
      EXPECT_EQ(frames[1], R"({"call":2})") << c.what;
    }
  }
  // Nested up to the limit is read.
  EXPECT_EQ(read_frames(raw_frame("{\"a\":" + nested(kMaxJsonDepth - 1) + "}"), kMaxWindowFrame, 100).size(), 1u);
}

TEST(WindowChannel, ALengthAloneTakesNoMemoryAndAStreamCanEndInsideAFrame) {
  FrameReader reader(kMaxWindowFrame);
  int frames = 0;
  reader.feed(raw_frame(kMaxWindowFrame, "{"), [&](Result<json>) { ++frames; });
  EXPECT_TRUE(reader.inside_frame());
  EXPECT_EQ(frames, 0);
}

TEST(WindowChannel, FramesPastTheLimitAreNotMade) {
  EXPECT_FALSE(encode_frame(json(std::string(100, 'x')), 50).has_value());
  const std::string frame = encode_frame(json("abc"), 5).value();
  EXPECT_EQ(frame, raw_frame("\"abc\""));
}

TEST(WindowChannel, TheOutgoingQueueIsBounded) {
  OutgoingBuffer out(10);
  EXPECT_TRUE(out.append("123456"));
  EXPECT_FALSE(out.append("12345"));  // would make 11
  EXPECT_EQ(out.pending(), "123456");
  out.consume(4);
  EXPECT_EQ(out.pending(), "56");
  EXPECT_TRUE(out.append("12345678"));
  EXPECT_EQ(out.pending(), "5612345678");
  out.consume(100);
  EXPECT_TRUE(out.empty());
}

TEST(WindowChannel, TheWindowReadsTheAppsMessages) {
  struct Case {
    json message;
    bool ok;
    AppMessage::Kind kind;
    std::string text;
  } cases[] = {
      {channel_reply(7, false, "no"), true, AppMessage::Kind::kReply, ""},
      {channel_present("t"), true, AppMessage::Kind::kPresent, "t"},
      {{{"present", true}}, true, AppMessage::Kind::kPresent, ""},
      {channel_error("e"), true, AppMessage::Kind::kError, "e"},
      {{{"reply", 7}}, false, {}, ""},
      {{{"reply", -1}, {"ok", true}, {"answer", 1}}, false, {}, ""},
      {{{"reply", 7}, {"ok", "yes"}, {"answer", 1}}, false, {}, ""},
      {{{"something", 1}}, false, {}, ""},
  };
  for (const Case& c : cases) {
    Result<AppMessage> read = read_app_message(c.message);
    ASSERT_EQ(read.ok(), c.ok) << c.message.dump();
    if (!c.ok) continue;
    EXPECT_EQ(read.value().kind, c.kind) << c.message.dump();
    EXPECT_EQ(read.value().text, c.text) << c.message.dump();
  }
  Result<AppMessage> reply = read_app_message(channel_reply(7, false, "no"));
  EXPECT_EQ(reply.value().id, 7u);
  EXPECT_EQ(reply.value().answer, json("no"));
}

// --- the app's end ------------------------------------------------------------

struct PendingCall {
  std::string name;
  json args;
  std::function<void(bool, json)> reply;
};

// Small limits, so that the tests of the bounds stay small.
constexpr WindowCallLimits kSmall{.frame = 1000, .queued = 2500, .in_flight = 4};

class WindowCallServerTest : public ::testing::Test {
 protected:
  std::vector<PendingCall> calls;
  WindowCallServer server{[this](const std::string& name, const json& args, std::function<void(bool, json)> reply) {
    if (name == "no_such_command") return false;
    calls.push_back({name, args, std::move(reply)});
    return true;
  }, kSmall};

  // The frames queued for the window so far, taken off the queue.
  std::vector<json> sent() {
    std::vector<json> out;
    FrameReader reader(kMaxAppFrame);
    reader.feed(server.outgoing().pending(), [&](Result<json> frame) { out.push_back(frame.value()); });
    server.outgoing().consume(server.outgoing().pending().size());
    return out;
  }
};

TEST_F(WindowCallServerTest, CallsGoToTheCommandsAndTheirAnswersBack) {
  int queued = 0;
  server.on_queued([&] { ++queued; });
  server.received(frame_of(channel_call(1, "pair_collector", {{"serverUrl", "https://x"}})) +
                  frame_of(channel_call(2, "collector_status", json::object())) +
                  frame_of({{"call", 3}, {"command", "discover_service"}}));
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].name, "pair_collector");
  EXPECT_EQ(calls[0].args, json({{"serverUrl", "https://x"}}));
  EXPECT_EQ(calls[2].args, json::object());
  EXPECT_EQ(server.calls_in_flight(), 3u);
  EXPECT_TRUE(sent().empty());

  calls[1].reply(true, {{"status", "ok"}});
  calls[0].reply(false, "Could not save the token");
  EXPECT_EQ(sent(), (std::vector<json>{channel_reply(2, true, {{"status", "ok"}}),
                                       channel_reply(1, false, "Could not save the token")}));
  EXPECT_EQ(queued, 2);
  EXPECT_EQ(server.calls_in_flight(), 1u);
}

TEST_F(WindowCallServerTest, BadCallsAreAnsweredWithAClearErrorAndLoseNothingElse) {
  server.received(frame_of({{"call", 1}}) + frame_of({{"call", 2}, {"command", 5}}) + raw_frame("{oops") +
                  frame_of({{"command", "pair_collector"}}) + frame_of(channel_call(3, "no_such_command", {})) +
                  frame_of(channel_call(4, "collector_status", {})));
  const std::vector<json> out = sent();
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], channel_reply(1, false, kMalformedWindowCall));
  EXPECT_EQ(out[1], channel_reply(2, false, kMalformedWindowCall));
  EXPECT_TRUE(out[2]["error"].get<std::string>().starts_with(
      "The app could not read a message from the setup window: "));
  EXPECT_EQ(out[3], channel_error("The app could not read a message from the setup window: it names no call."));
  EXPECT_EQ(out[4], channel_reply(3, false, "Command no_such_command not found"));
  ASSERT_EQ(calls.size(), 1u);  // the good call after them all
  EXPECT_EQ(calls[0].name, "collector_status");
}

TEST_F(WindowCallServerTest, AnAnswerForAWindowThatWentIsDroppedAndTheCommandRanOnce) {
  auto gone = std::make_unique<WindowCallServer>(
      [this](const std::string& name, const json& args, std::function<void(bool, json)> reply) {
        calls.push_back({name, args, std::move(reply)});
        return true;
      });
  gone->received(frame_of(channel_call(1, "pair_collector", {})));
  gone.reset();
  ASSERT_EQ(calls.size(), 1u);
  calls[0].reply(true, "paired");  // no window to answer: nothing happens
}

TEST_F(WindowCallServerTest, APresentStaysOwedUntilTheWindowConfirmsIt) {
  EXPECT_FALSE(server.present_unconfirmed());
  server.present("token-1");
  server.present("");
  EXPECT_EQ(sent(), (std::vector<json>{channel_present("token-1"), channel_present("")}));
  EXPECT_TRUE(server.present_unconfirmed());
  server.received(frame_of(channel_presented()));
  EXPECT_TRUE(server.present_unconfirmed());
  server.received(frame_of(channel_presented()) + frame_of(channel_presented()));
  EXPECT_FALSE(server.present_unconfirmed());
  EXPECT_TRUE(sent().empty());  // a confirmation is no call: nothing to answer
}

TEST_F(WindowCallServerTest, CallsInFlightAreBounded) {
  std::string bytes;
  for (uint64_t id = 1; id <= kSmall.in_flight + 1; ++id) bytes += frame_of(channel_call(id, "collector_status", {}));
  server.received(bytes);
  EXPECT_EQ(calls.size(), kSmall.in_flight);
  EXPECT_EQ(sent(), std::vector<json>{channel_reply(kSmall.in_flight + 1, false, kTooManyCalls)});
  calls[0].reply(true, 1);
  sent();
  server.received(frame_of(channel_call(100, "collector_status", {})));
  EXPECT_EQ(calls.size(), kSmall.in_flight + 1);
  // The limit the app runs with.
  EXPECT_EQ(WindowCallLimits().in_flight, 32u);
}

TEST_F(WindowCallServerTest, AWindowThatStopsReadingIsFoundStuckAndQueuesNoMore) {
  server.received(frame_of(channel_call(1, "collector_status", {})) +
                  frame_of(channel_call(2, "collector_status", {})) +
                  frame_of(channel_call(3, "collector_status", {})));
  const json big(std::string(kSmall.frame - 100, 'x'));
  calls[0].reply(true, big);
  calls[1].reply(true, big);
  EXPECT_FALSE(server.stuck());
  calls[2].reply(true, big);
  EXPECT_TRUE(server.stuck());
  EXPECT_LE(server.outgoing().pending().size(), kSmall.queued);
  server.present("t");
  EXPECT_EQ(sent().size(), 2u);
}

TEST_F(WindowCallServerTest, AnAnswerTooLargeForTheChannelStillAnswersItsCall) {
  server.received(frame_of(channel_call(1, "collector_status", {})));
  calls[0].reply(true, json(std::string(kSmall.frame, 'x')));
  EXPECT_EQ(sent(), std::vector<json>{channel_reply(1, false, "The answer is too large to show.")});
}

}  // namespace
}  // namespace kestrove
