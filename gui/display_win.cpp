/*
 * Reports a display as present without looking for one.
 */
#include "gui/display.h"

namespace reelhaul {

bool display_available() { return true; }

}  // namespace reelhaul
