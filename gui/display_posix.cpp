#include <cstdlib>
#include <initializer_list>

#include "gui/display.h"

namespace reelhaul {

bool display_available() {
#ifdef __APPLE__
  return true;  // the window server is always there
#else
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
#endif
}

}  // namespace reelhaul
