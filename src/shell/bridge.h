// The commands the setup page calls over the desktop's script bridge.
//
// The desktop backend receives a call (command name and argument object) from
// the app's own page and hands it to dispatch_command on the main thread,
// with a reply callback. Every handled call is answered exactly once, on the
// main thread, with a JSON value or a failure text.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/page_bridge.h"

namespace kestrove {

struct App;

using CommandAnswer = Result<nlohmann::json>;
using CommandReply = std::function<void(CommandAnswer)>;

// Main thread. Besides the commands that run the collector and `open_url`,
// `keyring_notice` (no arguments) answers null or the text that says why the
// secret store cannot be used, and `settings_notice` (no arguments) null or
// the text that says why the settings file cannot be read. `open_url` is answered at once; the other commands run on a
// worker thread of their own (never queued behind one another) and are
// answered on the main thread when their body ends. Answers false, without
// calling `reply`, when no command has this name.
// A command's collector runs answer the stop of the calling thread (set by
// the window the call came from, base/process.h): when it is stopped they
// end, the command saves nothing more and rebuilds no menu, and its answer
// is kRunStoppedText. A pairing also stops the pairing still in flight.
bool dispatch_command(App& app, const std::string& name, const nlohmann::json& args, CommandReply reply);

// The page's command handler for a desktop backend: hands each call to
// dispatch_command with the app that `*app` points to (set once the app
// exists, before the main loop runs) and gives the answer to the web view as
// ok and a JSON value (a failure as its text). When the environment variable
// kLogPageCommandsVariable is set (read once, here), the name of each call is
// written to standard error as it arrives.
PageCommandHandler page_command_handler(App* const* app);

// Set to anything but "" or "0", it makes the app log the name of each page
// command to standard error: a check that the page is up and reaches the
// core. Arguments are never logged (they carry tokens).
inline constexpr const char* kLogPageCommandsVariable = "KESTROVE_LOG_PAGE_COMMANDS";

// Whether a value of kLogPageCommandsVariable (nullptr: not set) asks for the log.
bool page_command_log_wanted(const char* value);

// The log line of one call, without its line feed: "page command: " and the
// name, whose bytes other than ASCII letters, digits, '_' and '-' become '?'
// and which is cut to 64 bytes (the page chooses the name, and must not
// write lines of its own into the log).
std::string page_command_log_line(std::string_view name);

// `handler` with each call's log line handed to `log` first, whether or not
// the command exists.
PageCommandHandler logging_page_commands(PageCommandHandler handler, std::function<void(const std::string&)> log);

// The answer the backend gives for a name dispatch_command did not handle.
std::string command_not_found_text(const std::string& name);

}  // namespace kestrove
