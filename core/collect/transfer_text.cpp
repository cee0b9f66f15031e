/*
 * Turns the progress of a copy run into one line of status text. The line grows from left to
 * right: amounts and percentage, then the speed, then the time left, which duration_text formats.
 * Both functions depend on their arguments alone.
 */
#include "core/collect/transfer_text.h"

#include <algorithm>
#include <cmath>

#include "core/util/human_size.h"

namespace reelhaul {

std::string duration_text(std::uint64_t seconds) {
  const auto two = [](std::uint64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  const std::uint64_t hours = seconds / 3600;
  // 3725 seconds are 62 whole minutes, so 1 hour and 62 % 60 = 2 minutes, with 5 seconds over:
  // "1:02:05".
  const std::uint64_t minutes = seconds / 60 % 60;
  if (hours > 0) return std::to_string(hours) + ":" + two(minutes) + ":" + two(seconds % 60);
  return std::to_string(minutes) + ":" + two(seconds % 60);
}

std::string transfer_text(const ByteProgress& at, double elapsed_seconds) {
  // Capped at the total: the percentage stays within 100, and the unsigned run_total - done
  // further down cannot wrap round.
  const std::uint64_t done = std::min(at.run_done, at.run_total);
  const std::uint64_t percent = at.run_total == 0 ? 100 : done * 100 / at.run_total;
  std::string text = human_size(done) + " / " + human_size(at.run_total) + " (" + std::to_string(percent) + "%)";
  if (elapsed_seconds >= 1.0 && at.moved > 0) {
    const double rate = static_cast<double>(at.moved) / elapsed_seconds;
    text += " — " + human_size(static_cast<std::uint64_t>(rate)) + "/s";
    // The first seconds of a run say little about its speed (caches, a first small file).
    const bool steady = elapsed_seconds >= STEADY_SECONDS && at.moved * STEADY_SHARE >= at.run_total;
    const double left = static_cast<double>(at.run_total - done) / rate;
    // Rounded up, so a last fraction of a second reads 0:01, not 0:00.
    if (steady && left < 1e7) text += " — 残り " + duration_text(static_cast<std::uint64_t>(std::ceil(left)));
  }
  return text;
}

}  // namespace reelhaul
