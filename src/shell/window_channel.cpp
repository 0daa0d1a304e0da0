/*
 * Turns channel messages into length-prefixed frames and back, and builds and reads the JSON
 * objects each end sends. encode_frame makes an outgoing frame, and an OutgoingBuffer queues its
 * bytes and drops them once the socket has written them. FrameReader takes incoming bytes in
 * whatever pieces arrive and hands each finished frame, or a failure, to a callback. It keeps its
 * partial header, body and skip count between feed calls, so one reader must see a stream's bytes
 * in order.
 */
#include "shell/window_channel.h"

#include <algorithm>
#include <utility>

#include "base/json_read.h"

namespace kestrove {

using nlohmann::json;

std::optional<std::string> encode_frame(const json& message, size_t limit) {
  // Texts that are not valid UTF-8 (an OS error, say) are mended, not refused.
  std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);
  // The header holds only 32 bits, so this check matters when `limit` itself exceeds UINT32_MAX.
  if (text.empty() || text.size() > limit || text.size() > UINT32_MAX) return std::nullopt;
  const auto size = static_cast<uint32_t>(text.size());
  std::string frame;
  frame.reserve(kFrameHeaderSize + text.size());
  // Writes the length most significant byte first: a 300-byte text gives 00 00 01 2C.
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xff));
  frame += text;
  return frame;
}

// Runs one of three states per pass (skip an oversized body, fill a body, or fill a header) and
// loops until the bytes run out, so one call can deliver several frames and several calls can
// build one.
void FrameReader::feed(std::string_view bytes, const FrameHandler& on_frame) {
  while (!bytes.empty()) {
    if (skipping_ > 0) {
      const size_t n = std::min(skipping_, bytes.size());
      skipping_ -= n;
      bytes.remove_prefix(n);
      // The failure is reported only after the whole oversized body has gone by, so the stream
      // stays aligned and later frames still arrive in order.
      if (skipping_ == 0) {
        on_frame(Failure{"a message of " + std::to_string(skipped_size_) + " bytes is larger than the " +
                         std::to_string(limit_) + " bytes allowed"});
      }
    } else if (expected_ > 0) {
      // Takes no more than this frame still needs; the remaining bytes go to the next header.
      const size_t n = std::min(expected_ - body_.size(), bytes.size());
      body_.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
      if (body_.size() < expected_) return;
      std::string text = std::move(body_);
      // A moved-from string has unspecified contents, so it is cleared before the next frame
      // appends to it.
      body_.clear();
      expected_ = 0;
      Result<json> message = read_json(text);
      if (message.ok() && !message.value().is_object()) message = Failure{"a message that is not a JSON object"};
      on_frame(std::move(message));
    } else {
      const size_t n = std::min(kFrameHeaderSize - header_.size(), bytes.size());
      header_.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
      if (header_.size() < kFrameHeaderSize) return;
      size_t size = 0;
      // Rebuilds the big-endian length, so the bytes 00 00 01 2C give 300.
      for (char c : header_) size = (size << 8) | static_cast<unsigned char>(c);
      header_.clear();
      // An empty frame has no body, so the reader goes straight back to reading a header.
      if (size == 0) {
        on_frame(Failure{"an empty message"});
      } else if (size > limit_) {
        // skipping_ counts down to zero, so skipped_size_ keeps the original size for the failure
        // text.
        skipping_ = skipped_size_ = size;
      } else {
        expected_ = size;
        // Grows with what arrives: a length alone reserves nothing.
        body_.clear();
      }
    }
  }
}

bool OutgoingBuffer::append(std::string_view bytes) {
  // The bound covers only the bytes not yet written; the consumed prefix does not count.
  if (pending().size() + bytes.size() > limit_) return false;
  // Compacts once the written prefix is at least half the string: with 100 bytes and offset 60,
  // the 60 are erased and 40 remain. This keeps the cost of erasing proportional to what was
  // written.
  if (offset_ > 0 && offset_ >= data_.size() / 2) {
    data_.erase(0, offset_);
    offset_ = 0;
  }
  data_.append(bytes);
  return true;
}

void OutgoingBuffer::consume(size_t count) {
  // Clamped, so consuming more than is pending cannot move the offset past the end.
  offset_ += std::min(count, data_.size() - offset_);
  if (offset_ == data_.size()) {
    data_.clear();
    data_.shrink_to_fit();  // a large answer's memory goes back once it is written
    offset_ = 0;
  }
}

// --- messages ---------------------------------------------------------------

json channel_call(uint64_t id, const std::string& command, const json& args) {
  return {{"call", id}, {"command", command}, {"args", args}};
}

json channel_reply(uint64_t id, bool ok, json answer) {
  return {{"reply", id}, {"ok", ok}, {"answer", std::move(answer)}};
}

json channel_present(const std::string& activation_token) {
  return {{"present", true}, {"activationToken", activation_token}};
}

json channel_error(const std::string& text) { return {{"error", text}}; }

json channel_presented() { return {{"presented", true}}; }

namespace {

bool is_flag(const json& message, const char* key) {
  auto it = message.find(key);
  return it != message.end() && *it == true;
}

}  // namespace

bool is_channel_presented(const json& message) { return is_flag(message, "presented"); }

json channel_safe_rendering() { return {{"safeRendering", true}}; }

bool is_channel_safe_rendering(const json& message) { return is_flag(message, "safeRendering"); }

namespace {

std::optional<uint64_t> message_id(const json& message, const char* key) {
  auto it = message.find(key);
  // Only unsigned integers count as ids: -1 or 5.0 gives nullopt.
  if (it == message.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<uint64_t>();
}

const json* member(const json& message, const char* key) {
  auto it = message.find(key);
  return it == message.end() ? nullptr : &*it;
}

}  // namespace

WindowCall read_window_call(const json& message) {
  WindowCall out;
  out.id = message_id(message, "call");
  const json* command = member(message, "command");
  // A command is kept only when there is also an id, so a call without an id never carries a
  // command.
  if (out.id && command != nullptr && command->is_string()) out.command = command->get<std::string>();
  const json* args = member(message, "args");
  // Missing args become an empty object; args that are present but not an object are kept as they
  // are.
  out.args = args == nullptr ? json::object() : *args;
  return out;
}

Result<AppMessage> read_app_message(const json& message) {
  AppMessage out;
  // A reply is checked first, so a message that also has "present" or "error" is read as a reply.
  if (auto id = message_id(message, "reply")) {
    const json* ok = member(message, "ok");
    const json* answer = member(message, "answer");
    if (ok == nullptr || !ok->is_boolean() || answer == nullptr) return Failure{"a reply without ok and answer"};
    out.kind = AppMessage::Kind::kReply;
    out.id = *id;
    out.ok = ok->get<bool>();
    out.answer = *answer;
    return out;
  }
  if (const json* present = member(message, "present"); present != nullptr && *present == true) {
    out.kind = AppMessage::Kind::kPresent;
    // A missing or non-string token leaves the text empty rather than failing the message.
    if (const json* token = member(message, "activationToken"); token != nullptr && token->is_string()) {
      out.text = token->get<std::string>();
    }
    return out;
  }
  if (const json* error = member(message, "error"); error != nullptr && error->is_string()) {
    out.kind = AppMessage::Kind::kError;
    out.text = error->get<std::string>();
    return out;
  }
  return Failure{"a message of no known kind"};
}

}  // namespace kestrove
