#pragma once
#include <cstdint>
#include <string>

#include "core/collect/collect.h"

namespace reelhaul {

// A duration in whole seconds as "m:ss", or "h:mm:ss" from an hour on.
std::string duration_text(std::uint64_t seconds);

// Where a copy run stands, for a status line: "1.2 GB / 4.0 GB (30%) — 85.3 MB/s — 残り 0:32".
// The speed is the bytes actually copied over `elapsed_seconds`; speed and time left are left out
// until a second has passed and something has been copied.
std::string transfer_text(const ByteProgress& at, double elapsed_seconds);

}  // namespace reelhaul
