// The demo collector's subcommands, as plain functions on the state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "state.h"

namespace kestrove::demo {

enum class CommandKind { kVersion, kStatus, kPairCheck, kDiscover, kConfigure, kRun, kInstall };

struct Invocation {
  CommandKind kind;
  std::string service_id;  // discover and configure only
};

// The arguments after the program name; a failure is the usage line.
Result<Invocation> parse_arguments(const std::vector<std::string>& args);

// Whether the command reads its standard input.
bool reads_input(CommandKind kind);

// Facts of the moment a command runs.
struct Context {
  std::string host;  // this computer's name, shown as the collector
  std::string now;   // ISO-8601 UTC, e.g. 2026-12-15T10:00:00Z
};

// The state before anything was saved: the vendors whose token counts as
// saved from the start.
DemoState fresh_state();

// Carries out one command (other than --version) on `state`; answers the
// text for standard output, without the final newline.
Result<std::string> execute(const Invocation& invocation, DemoState& state,
                            std::string_view input, const Context& context);

}  // namespace kestrove::demo
