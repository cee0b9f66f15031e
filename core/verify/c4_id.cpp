/*
 * Turns a SHA-512 digest into its C4 id by dividing the number by 58 until nothing is left.
 */
#include "core/verify/c4_id.h"

#include <algorithm>

namespace reelhaul {
namespace {

constexpr std::string_view BASE58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr std::size_t C4_DIGITS = 88;

}  // namespace

std::string c4_id_of_digest(const Sha512Digest& digest) {
  // Long division of the 512-bit number by 58, least significant digit first.
  Sha512Digest number = digest;
  std::string digits;
  digits.reserve(C4_DIGITS);
  const auto is_zero = [&number] { return std::all_of(number.begin(), number.end(), [](auto b) { return b == 0; }); };
  while (!is_zero()) {
    unsigned remainder = 0;
    for (std::uint8_t& byte : number) {
      // The remainder is at most 57, so value / 58 fits a byte. Bytes 01 00 (256) become 00 04
      // with remainder 24.
      const unsigned value = remainder << 8 | byte;
      byte = static_cast<std::uint8_t>(value / 58);
      remainder = value % 58;
    }
    digits += BASE58[remainder];
  }
  // Padding added at the end lands in front after the reversal; an all-zero digest has no digits
  // and becomes all padding.
  digits.resize(std::max(digits.size(), C4_DIGITS), BASE58[0]);
  std::reverse(digits.begin(), digits.end());
  return "c4" + digits;
}

std::string c4_id(std::string_view bytes) { return c4_id_of_digest(sha512(bytes)); }

}  // namespace reelhaul
