// The private channel between the app and its setup window's program (on
// Linux the window runs in a process of its own, so the app never loads the
// web engine).
//
// Each message is one frame: a 4-byte big-endian length, then that many
// bytes of JSON text (one object). Both ends treat the other as outside
// input: frames are bounded in size, the JSON in nesting depth
// (kMaxJsonDepth), and a frame that cannot be read is answered with an error
// without losing the frames after it.
//
// Messages from the window:
//   {"call": id, "command": text, "args": value}   a call from the page
//   {"presented": true}                            a "present" was carried out
//   {"safeRendering": true}                        the page runs only with safe
//                                                  rendering on this machine
// Messages to the window:
//   {"reply": id, "ok": bool, "answer": value}     the answer to call `id`
//   {"present": true, "activationToken": text}     bring the window up
//   {"error": text}                                a frame the app could not read
//
// Nothing here does I/O: the backends read and write the socket and hand the
// bytes to these objects (the app's end: window_call_server.h). Not
// thread-safe: each end uses them on its main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace kestrove {

// Frames from the window carry page calls: tokens, addresses, names.
inline constexpr size_t kMaxWindowFrame = 1u << 20;  // 1 MiB
// Frames to the window carry answers, the largest a collector status (its
// output is read up to 16 MiB; written out again it stays near that size).
inline constexpr size_t kMaxAppFrame = 32u << 20;  // 32 MiB
inline constexpr size_t kFrameHeaderSize = 4;

// The frame for `message`, or nothing when its text is longer than `limit`.
std::optional<std::string> encode_frame(const nlohmann::json& message, size_t limit);

// Reassembles frames from the bytes of a stream, in any pieces.
class FrameReader {
 public:
  explicit FrameReader(size_t limit) : limit_(limit) {}

  // Each complete frame, in order, as its JSON object or a failure text: too
  // large (its bytes are skipped), not JSON, nested too deep, not an object.
  using FrameHandler = std::function<void(Result<nlohmann::json>)>;
  void feed(std::string_view bytes, const FrameHandler& on_frame);

  // Whether a frame is partly read (the stream ended inside it).
  bool inside_frame() const { return !header_.empty() || expected_ > 0 || skipping_ > 0; }

 private:
  size_t limit_;
  std::string header_;   // the length's bytes read so far
  std::string body_;     // the frame's text read so far
  size_t expected_ = 0;  // the frame's length, once its header is complete
  size_t skipping_ = 0;  // bytes of a too-large frame still to skip
  size_t skipped_size_ = 0;
};

// Bytes waiting to be written, up to a bound.
class OutgoingBuffer {
 public:
  explicit OutgoingBuffer(size_t limit) : limit_(limit) {}
  // Answers false, queueing nothing, when the bytes would pass the bound.
  bool append(std::string_view bytes);
  std::string_view pending() const { return std::string_view(data_).substr(offset_); }
  void consume(size_t count);
  bool empty() const { return offset_ == data_.size(); }

 private:
  size_t limit_;
  std::string data_;
  size_t offset_ = 0;
};

// --- messages ---------------------------------------------------------------

nlohmann::json channel_call(uint64_t id, const std::string& command, const nlohmann::json& args);
nlohmann::json channel_reply(uint64_t id, bool ok, nlohmann::json answer);
nlohmann::json channel_present(const std::string& activation_token);
nlohmann::json channel_error(const std::string& text);
nlohmann::json channel_presented();
bool is_channel_presented(const nlohmann::json& message);
nlohmann::json channel_safe_rendering();
bool is_channel_safe_rendering(const nlohmann::json& message);

// A call from the window, as the app reads it: `id` is missing when the
// message names no call (it can only be answered with an error), `command`
// when the call is malformed (it is answered with kMalformedWindowCall).
struct WindowCall {
  std::optional<uint64_t> id;
  std::optional<std::string> command;
  nlohmann::json args;  // an empty object when the call has none
};
WindowCall read_window_call(const nlohmann::json& message);
inline constexpr const char* kMalformedWindowCall = "The setup window sent a malformed call.";

// A message from the app, as the window reads it.
struct AppMessage {
  enum class Kind { kReply, kPresent, kError } kind = Kind::kError;
  uint64_t id = 0;       // kReply
  bool ok = false;       // kReply
  nlohmann::json answer; // kReply
  std::string text;      // kPresent: the activation token (may be empty); kError: the text
};
Result<AppMessage> read_app_message(const nlohmann::json& message);

}  // namespace kestrove
