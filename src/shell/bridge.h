// The commands the setup page calls over the desktop's script bridge.
//
// The desktop backend receives a call (command name and argument object) from
// the app's own page and hands it to dispatch_command on the main thread,
// with a reply callback. Every handled call is answered exactly once, on the
// main thread, with a JSON value or a failure text.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/page_bridge.h"

namespace kestrove {

struct App;

using CommandAnswer = Result<nlohmann::json>;
using CommandReply = std::function<void(CommandAnswer)>;

// Main thread. Besides the commands that run the collector and `open_url`,
// `keyring_notice` (no arguments) answers null or the text that says why the
// secret store cannot be used. `open_url` is answered at once; the other commands run on a
// worker thread of their own (never queued behind one another) and are
// answered on the main thread when their body ends. Answers false, without
// calling `reply`, when no command has this name.
bool dispatch_command(App& app, const std::string& name, const nlohmann::json& args, CommandReply reply);

// The page's command handler for a desktop backend: hands each call to
// dispatch_command with the app that `*app` points to (set once the app
// exists, before the main loop runs) and gives the answer to the web view as
// ok and a JSON value (a failure as its text).
PageCommandHandler page_command_handler(App* const* app);

// The answer the backend gives for a name dispatch_command did not handle.
std::string command_not_found_text(const std::string& name);

}  // namespace kestrove
