// The window linked into the program itself (the static Windows executable).
#include "app/open_window.h"
#include "gui/run_gui.h"

namespace reelhaul {

int open_window(const std::string& initial_prproj) { return run_gui(initial_prproj); }

}  // namespace reelhaul
