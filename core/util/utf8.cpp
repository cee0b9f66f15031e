#include "core/util/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace reelhaul {
namespace {

using Byte = unsigned char;

constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;

// Length of the run of ASCII bytes at the start of [p, end), checked 16 bytes at a time.
std::size_t ascii_run(const Byte* p, const Byte* end) {
  const Byte* const start = p;
  while (end - p >= 16) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    if (((a | b) & HIGH_BITS) != 0) break;
    p += 16;
  }
  while (p < end && *p < 0x80) ++p;
  return static_cast<std::size_t>(p - start);
}

// The outcome of reading one sequence that starts with a non-ASCII byte.
struct Sequence {
  bool valid;
  // Bytes of the whole sequence when valid; otherwise the length of the maximal subpart
  // (the longest prefix that could still have begun a well-formed sequence), at least 1.
  std::size_t length;
};

// Reads the sequence at p (p < end, *p >= 0x80) following the table of well-formed byte
// sequences of the Unicode standard: the lead byte fixes the length and the range of the
// second byte, which excludes overlongs, surrogates and code points past U+10FFFF.
Sequence read_sequence(const Byte* p, const Byte* end) {
  const Byte lead = p[0];
  std::size_t length;
  Byte second_low = 0x80;
  Byte second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {false, 1};  // a continuation byte, C0, C1 or F5..FF: never a lead
  }
  const std::size_t available = static_cast<std::size_t>(end - p);
  if (available < 2 || p[1] < second_low || p[1] > second_high) return {false, 1};
  for (std::size_t i = 2; i < length; ++i) {
    if (i >= available || p[i] < 0x80 || p[i] > 0xBF) return {false, i};
  }
  return {true, length};
}

// Offset of the first ill-formed byte, or the size when the whole range is well-formed.
std::size_t valid_prefix(const Byte* begin, const Byte* end) {
  const Byte* p = begin;
  while (p < end) {
    p += ascii_run(p, end);
    if (p == end) break;
    const Sequence seq = read_sequence(p, end);
    if (!seq.valid) break;
    p += seq.length;
  }
  return static_cast<std::size_t>(p - begin);
}

constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* begin = reinterpret_cast<const Byte*>(bytes.data());
  return valid_prefix(begin, begin + bytes.size()) == bytes.size();
}

std::string decode_utf8_lossy(std::string&& bytes) {
  const auto* begin = reinterpret_cast<const Byte*>(bytes.data());
  const auto* const end = begin + bytes.size();
  std::size_t good = valid_prefix(begin, end);
  if (good == bytes.size()) return std::move(bytes);

  std::string text;
  text.reserve(bytes.size() + bytes.size() / 8 + 16);
  const Byte* p = begin;
  for (;;) {
    text.append(reinterpret_cast<const char*>(p), good);
    p += good;
    if (p == end) break;
    // p is at an ill-formed sequence: one replacement for its maximal subpart.
    text.append(REPLACEMENT, 3);
    p += read_sequence(p, end).length;
    good = valid_prefix(p, end);
  }
  return text;
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace reelhaul
