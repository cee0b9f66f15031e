#pragma once
#include "cli/options.h"

namespace reelhaul {

// The console run: check the project, list its references and, unless --scan-only, collect them.
// Returns the exit status. Failures of the whole run propagate as exceptions.
int run_cli(const Options& options);

}  // namespace reelhaul
