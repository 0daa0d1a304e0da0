// The collector bridge: the status result, running the collector, and the
// status-bar menu built from what it prints.
#pragma once

#include "collector/runner.h"
#include "collector/status_menu.h"
