#include <ctime>

#include "core/util/local_time.h"

namespace reelhaul {

int utc_offset_at(std::int64_t unix_seconds) {
  const __time64_t seconds = unix_seconds;
  std::tm local{};
  if (_localtime64_s(&local, &seconds) != 0) return 0;
  // The local wall-clock time read as if it were UTC, minus the instant itself.
  const __time64_t as_utc = _mkgmtime64(&local);
  if (as_utc == -1) return 0;
  return static_cast<int>(as_utc - seconds);
}

}  // namespace reelhaul
