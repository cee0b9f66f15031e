#pragma once

namespace reelhaul {

// False when the window certainly cannot be shown (no display to connect to), so that the
// program can say so instead of letting the toolkit abort.
bool display_available();

}  // namespace reelhaul
