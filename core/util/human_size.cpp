/*
 * Formats byte counts with 1024-based units, one decimal place and grouped thousands.
 */
#include "core/util/human_size.h"

#include <array>
#include <string_view>

namespace reelhaul {
namespace {

__extension__ using uint128 = unsigned __int128;

// Expects digits only; a comma goes in wherever a multiple of three digits remains, so "1234567"
// becomes "1,234,567".
std::string group_thousands(const std::string& digits) {
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string human_size(std::uint64_t bytes) {
  static constexpr std::array<std::string_view, 5> UNITS = {"B", "KB", "MB", "GB", "TB"};
  size_t unit = 0;
  while (unit + 1 < UNITS.size() && (bytes >> (10 * (unit + 1))) != 0) ++unit;
  if (unit == 0) return group_thousands(std::to_string(bytes)) + " B";
  // Tenths of the unit in exact integer arithmetic, rounded half to even.
  const uint128 scaled = static_cast<uint128>(bytes) * 10;
  // The unit is fixed before rounding, so 1,048,575 bytes show as "1,024.0 KB". The product with
  // ten can exceed 64 bits, hence the wide type.
  const uint128 divisor = static_cast<uint128>(1) << (10 * unit);
  auto tenths = static_cast<std::uint64_t>(scaled / divisor);
  const uint128 twice_rest = (scaled % divisor) * 2;
  // 1,280 bytes are 12.5 tenths and stay at "1.2 KB"; 1,792 are 17.5 and become "1.8 KB".
  if (twice_rest > divisor || (twice_rest == divisor && tenths % 2 == 1)) ++tenths;
  return group_thousands(std::to_string(tenths / 10)) + "." + std::to_string(tenths % 10) + " " +
         std::string(UNITS[unit]);
}

}  // namespace reelhaul
