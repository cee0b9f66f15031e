/*
 * Converts between bytes and base64 text by gathering 24 bits at a time in an integer, as four
 * 6-bit values or three bytes. Both directions share one alphabet, which the decoder inverts into
 * a table at compile time. A short last group is handled after the main loop in each direction.
 */
#include "core/util/base64.h"

#include <array>
#include <cstdint>

namespace reelhaul {
namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t NOT_OF_ALPHABET = -1;

constexpr std::array<std::int8_t, 256> decoding_table() {
  std::array<std::int8_t, 256> table{};
  // Zero cannot mark a foreign character, since it is the value of 'A'.
  for (auto& value : table) value = NOT_OF_ALPHABET;
  for (std::size_t i = 0; i < ALPHABET.size(); ++i)
    table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
  return table;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  static constexpr std::array<std::int8_t, 256> TABLE = decoding_table();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  int in_group = 0;
  int padding = 0;
  for (const char c : text) {
    if (is_space(c)) continue;
    if (c == '=') {
      ++padding;
      // Padding may only fill up a started group, so three characters take one '=' and two take
      // two.
      if (padding > 2 || in_group + padding > 4) return std::nullopt;
      continue;
    }
    if (padding > 0) return std::nullopt;  // text after the padding
    const std::int8_t value = TABLE[static_cast<unsigned char>(c)];
    if (value == NOT_OF_ALPHABET) return std::nullopt;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (++in_group == 4) {
      // Four 6-bit values fill 24 bits, so the top byte needs no mask.
      out += static_cast<char>(group >> 16);
      out += static_cast<char>((group >> 8) & 0xFF);
      out += static_cast<char>(group & 0xFF);
      group = 0;
      in_group = 0;
    }
  }
  // Refuses a group the padding leaves short, such as "QQ=", and padding after a complete group.
  if (padding > 0 && in_group + padding != 4) return std::nullopt;
  if (padding == 0 && in_group != 0) return std::nullopt;
  // Two characters carry 12 bits, of which the low 4 are filler: "QQ==" gives 16 * 64 + 16 = 1040,
  // and 1040 >> 4 is 65, 'A'.
  if (in_group == 2) {
    out += static_cast<char>(group >> 4);
  } else if (in_group == 3) {
    out += static_cast<char>(group >> 10);
    out += static_cast<char>((group >> 2) & 0xFF);
  } else if (in_group == 1) {
    return std::nullopt;
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Each byte goes through unsigned char first, because a negative char would spread its sign
    // over the other bits of the group.
    const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
    out += ALPHABET[group >> 18];
    out += ALPHABET[(group >> 12) & 63];
    out += ALPHABET[(group >> 6) & 63];
    out += ALPHABET[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The rest is placed as if zero bytes followed it, so the same shifts apply; '=' stands for
    // each character that would hold filler alone.
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += ALPHABET[group >> 18];
    out += ALPHABET[(group >> 12) & 63];
    out += rest == 2 ? ALPHABET[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace reelhaul
