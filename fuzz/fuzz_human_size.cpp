// human_size over every byte count: the text is checked against the rules themselves rather
// than against a second implementation. The unit is the largest of B, KB, MB, GB and TB that the
// count reaches (steps of 1024); bytes are whole; other units show one decimal, the nearest tenth,
// an exact tie going to the even digit; the whole part is grouped by "," in threes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/util/human_size.h"
#include "fuzz_check.h"

namespace {

__extension__ using uint128 = unsigned __int128;

using reelhaul::fuzz::check;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The whole part: digits without a leading zero, a "," before every group of three from the right.
uint128 parse_grouped(std::string_view digits, const std::string& text) {
  std::string plain;
  for (const char c : digits) {
    if (c != ',') plain += c;
  }
  check(!plain.empty(), "a number stands before the unit", text);
  std::string regrouped;
  uint128 value = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    check(is_digit(plain[i]), "only digits and commas", text);
    if (i > 0 && (plain.size() - i) % 3 == 0) regrouped += ',';
    regrouped += plain[i];
    value = value * 10 + static_cast<unsigned>(plain[i] - '0');
  }
  check(regrouped == digits, "grouped by \",\" in threes", text);
  check(plain.size() == 1 || plain[0] != '0', "no leading zero", text);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t bytes = 0;
  std::memcpy(&bytes, data, size < 8 ? size : 8);
  if (size > 8) bytes >>= data[8] % 64;  // small counts and unit boundaries as often as large ones

  const std::string text = reelhaul::human_size(bytes);
  const std::size_t blank = text.find(' ');
  check(blank != std::string::npos && text.find(' ', blank + 1) == std::string::npos, "one blank", text);
  const std::string_view number = std::string_view(text).substr(0, blank);
  const std::string_view unit = std::string_view(text).substr(blank + 1);

  static constexpr std::string_view UNITS[] = {"B", "KB", "MB", "GB", "TB"};
  std::size_t u = 0;
  while (u + 1 < 5 && (bytes >> (10 * (u + 1))) != 0) ++u;
  check(unit == UNITS[u], "the largest unit the count reaches", text);

  if (u == 0) {
    check(parse_grouped(number, text) == bytes, "bytes are shown whole", text);
    check(number.find('.') == std::string_view::npos, "bytes have no decimal", text);
    return 0;
  }
  const std::size_t dot = number.find('.');
  check(dot != std::string_view::npos && dot + 2 == number.size() && is_digit(number.back()), "one decimal", text);
  const uint128 tenths = parse_grouped(number.substr(0, dot), text) * 10 + static_cast<unsigned>(number.back() - '0');
  const uint128 divisor = uint128{1} << (10 * u);
  const uint128 shown = tenths * divisor;
  const uint128 exact = uint128{bytes} * 10;
  const uint128 twice_off = 2 * (shown > exact ? shown - exact : exact - shown);
  check(twice_off <= divisor, "the nearest tenth", text);
  if (twice_off == divisor) check(tenths % 2 == 0, "a tie goes to the even digit", text);
  return 0;
}
