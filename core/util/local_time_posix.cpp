/*
 * Converts the instant to local time and returns the zone offset in force then, daylight saving
 * included.
 */
#include <ctime>

#include "core/util/local_time.h"

namespace reelhaul {

int utc_offset_at(std::int64_t unix_seconds) {
  const std::time_t seconds = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  return static_cast<int>(local.tm_gmtoff);
}

}  // namespace reelhaul
