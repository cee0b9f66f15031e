#pragma once
#include <cstdint>

namespace reelhaul {

// The local time zone's offset from UTC at the instant `unix_seconds`, in seconds (east of
// Greenwich positive); 0 when the system cannot tell.
int utc_offset_at(std::int64_t unix_seconds);

}  // namespace reelhaul
