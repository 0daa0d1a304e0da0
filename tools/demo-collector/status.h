// The status object that `status --json` prints.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "state.h"

namespace kestrove::demo {

// Before pairing: the collector's name only, with `server.checked` false.
// After pairing: every service with its state, the last run, what the user
// still has to do and the dashboard address.
nlohmann::json status_json(const DemoState& state, const std::string& host);

// How many services still want a token or an account choice.
int pending_services(const DemoState& state);

}  // namespace kestrove::demo
