/*
 * Converts between UTF-16LE bytes and UTF-8 strictly: a call returns the whole text or nothing,
 * never a partial result. Both directions walk the input once and rebuild one code point at a time
 * before writing it in the other form. Empty input gives empty text, and a byte-order mark is
 * converted like any other character.
 */
#include "core/util/utf16.h"

#include <cstdint>

#include "core/util/utf8.h"

namespace reelhaul {
namespace {

// Writes the low byte first. `unit` must fit 16 bits, so larger code points have to be split
// before they come here.
void append_unit(std::string& out, std::uint32_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>(unit >> 8);
}

}  // namespace

std::optional<std::string> utf16le_to_utf8(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 2);
  const auto unit_at = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const std::uint32_t unit = unit_at(i);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 4 > bytes.size()) return std::nullopt;
      const std::uint32_t low = unit_at(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      // Together with the loop's own step this passes all four bytes of the pair.
      i += 2;
      continue;
    }
    append_utf8(out, unit);
  }
  return out;
}

std::optional<std::string> utf8_to_utf16le(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
      length = 4;
      code = lead & 0x07;
    } else {
      return std::nullopt;
    }
    if (i + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (next & 0x3F);
    }
    // Two-byte forms need no check here, as the leads C0 and C1, which could only begin overlongs,
    // were refused above.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    if (code >= 0x10000) {
      code -= 0x10000;
      // 0x1F600 leaves 0xF600 after the subtraction: the top 10 bits 0x3D give D83D, the low 10
      // bits 0x200 give DE00.
      append_unit(out, 0xD800 + (code >> 10));
      append_unit(out, 0xDC00 + (code & 0x3FF));
    } else {
      append_unit(out, code);
    }
    i += length;
  }
  return out;
}

}  // namespace reelhaul
