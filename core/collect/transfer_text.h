#pragma once
#include <cstdint>
#include <string>

#include "core/collect/collect.h"

namespace reelhaul {

// A duration in whole seconds as "m:ss", or "h:mm:ss" from an hour on.
std::string duration_text(std::uint64_t seconds);

// A run's time left is guessed once its speed is steady: after this many seconds, and once it has
// copied 1/STEADY_SHARE of its bytes (2 %).
inline constexpr double STEADY_SECONDS = 3.0;
inline constexpr std::uint64_t STEADY_SHARE = 50;

// Where a copy run stands, for a status line: "1.2 GB / 4.0 GB (30%) — 85.3 MB/s — 残り 0:32".
// The speed is the bytes actually copied over `elapsed_seconds`; it is left out until a second
// has passed and something has been copied, and the time left until the speed is steady.
std::string transfer_text(const ByteProgress& at, double elapsed_seconds);

}  // namespace reelhaul
