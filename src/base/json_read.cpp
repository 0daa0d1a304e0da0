#include "base/json_read.h"

#include <string>

namespace kestrove {
namespace {

// Thrown from the reader's callback to stop at the first container that goes
// over the limit; caught below, never leaves this file.
struct TooDeep {};

}  // namespace

Result<nlohmann::json> read_json(std::string_view text, int max_depth) {
  using nlohmann::json;
  const json::parser_callback_t guard = [max_depth](int depth, json::parse_event_t event, json&) {
    if (opens_too_deep(depth, event, max_depth)) throw TooDeep{};
    return true;
  };
  try {
    return json::parse(text, guard);
  } catch (const TooDeep&) {
    return Failure{"JSON nested deeper than " + std::to_string(max_depth) + " levels"};
  } catch (const json::exception& error) {
    return Failure{error.what()};
  }
}

}  // namespace kestrove
