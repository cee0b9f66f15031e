#pragma once
#include <string>

namespace reelhaul {

// The program's window face, however this build provides it: linked in (Windows), loaded from the
// window module when asked for (Linux, macOS), or absent (a console-only build). Returns the
// program's exit status.
int open_window(const std::string& initial_prproj = {});

}  // namespace reelhaul
