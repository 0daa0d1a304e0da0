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
  // The callback sees the number of containers open around a new one.
  const json::parser_callback_t guard = [max_depth](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::array_start || event == json::parse_event_t::object_start) &&
        depth >= max_depth) {
      throw TooDeep{};
    }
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
