#pragma once
#include <string>

#include "core/collect/collect.h"
#include "core/scan/project.h"

namespace reelhaul {

// The second half of the console run: copy as `collect` says, print progress and summary, return
// the exit status.
int run_collect(CollectOptions collect, const std::string& prproj, const std::string& dest, ScanResult& scan);

}  // namespace reelhaul
