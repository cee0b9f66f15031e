#pragma once
#include <string>

#include "cli/options.h"
#include "core/project.h"

namespace reelhaul {

// The second half of the console run: copy, print progress and summary, return the exit status.
int run_collect(const Options& options, const std::string& prproj, const std::string& dest, ScanResult& scan);

}  // namespace reelhaul
