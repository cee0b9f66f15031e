#pragma once
#include <string>

namespace reelhaul {

// Opens the main window (with a project when one is given) and returns when it closes.
int run_gui(const std::string& initial_prproj = {});

}  // namespace reelhaul
