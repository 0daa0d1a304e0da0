// Helpers for tests that run fixture collectors.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "collector/runner.h"
#include "unit/test_support.h"

namespace kestrove::testing {

// Both collector variables set or removed for the life of the object.
struct CollectorVariables {
  CollectorVariables(const std::optional<std::string>& current, const std::optional<std::string>& legacy)
      : current_(kCollectorBinVariable, current), legacy_(kLegacyCollectorBinVariable, legacy) {}
  EnvOverride current_;
  EnvOverride legacy_;
};

// The JSON reader's own description of why `text` is not one JSON value.
inline std::string parse_error_of(const std::string& text) {
  try {
    [[maybe_unused]] const auto parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return error.what();
  }
  return "(parsed)";
}

}  // namespace kestrove::testing
