// Keeping the installed collector as new as the app's own after an upgrade.
//
// Pairing installs the collector; a package upgrade later replaces the
// app's copy but not the installed one, which the automatic collection
// goes on running. At start, a paired computer whose installed copy differs
// from the app's installs it again, once.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace kestrove {

struct App;

// Whether two files hold different bytes: nothing when either cannot be
// read as a regular file. Blocks on the disk.
std::optional<bool> files_differ(const std::string& a, const std::string& b);

// When the installed collector exists and its bytes differ from those of
// locate_collector()'s program: install_collector's outcome. Nothing when
// there was nothing to do (no installed copy, the same bytes, or a program
// that cannot be read to compare). Blocks: the copy and the `install` run.
std::optional<Status> update_installed_collector();

// "Kestrove could not update its collector: " and the failure text.
std::string collector_update_failure_notice(const std::string& failure);

// update_installed_collector, and a failure told on standard error and in a
// notification titled "Kestrove". Blocks; call it on a worker thread.
void update_installed_collector_at_start(App& app);

}  // namespace kestrove
