// The window module's two exported functions (see gui/window_module.h).
#include "core/util/app_info.h"
#include "gui/run_gui.h"

extern "C" __attribute__((visibility("default"))) const char* reelhaul_window_version() {
  return reelhaul::VERSION.data();
}

extern "C" __attribute__((visibility("default"))) int reelhaul_window_main(const char* initial_prproj) {
  return reelhaul::run_gui(initial_prproj == nullptr ? "" : initial_prproj);
}
