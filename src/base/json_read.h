// Reading JSON that comes from outside the app (the collector's answers, the
// page's calls) with a bound on how deeply it nests.
//
// The JSON library copies and writes values recursively, so a value nested
// a hundred thousand levels deep would overflow the stack wherever it is
// copied or written out. Such a value is refused while it is read, before
// anything is built from it.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace kestrove {

// Arrays and objects nested inside one another, the outermost counted: far
// more than any status object needs.
inline constexpr int kMaxJsonDepth = 256;

// For a reader's callback, which sees the number of containers open around a
// new value: whether this event opens a container past `max_depth`.
inline bool opens_too_deep(int depth, nlohmann::json::parse_event_t event, int max_depth = kMaxJsonDepth) {
  return (event == nlohmann::json::parse_event_t::array_start ||
          event == nlohmann::json::parse_event_t::object_start) &&
         depth >= max_depth;
}

// Exactly one JSON value, with white space around it allowed. A failure
// carries the reader's description of the error: the library's own text for
// a syntax error, or a sentence naming the depth limit.
Result<nlohmann::json> read_json(std::string_view text, int max_depth = kMaxJsonDepth);

}  // namespace kestrove
