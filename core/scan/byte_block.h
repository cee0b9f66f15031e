#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace reelhaul {

// Sixteen bytes of a text tested at once: GCC and Clang make the vector's comparisons SSE2 (or
// NEON) instructions, so that a scan passes over text that holds nothing of interest quickly.
inline constexpr std::size_t BYTE_BLOCK = 16;
typedef unsigned char ByteBlock __attribute__((vector_size(BYTE_BLOCK)));

inline ByteBlock load_block(const unsigned char* p) {
  ByteBlock v;
  std::memcpy(&v, p, BYTE_BLOCK);
  return v;
}

// Whether any byte of a comparison's result is set.
inline bool any_set(ByteBlock mask) {
  std::uint64_t halves[2];
  std::memcpy(halves, &mask, BYTE_BLOCK);
  return (halves[0] | halves[1]) != 0;
}

}  // namespace reelhaul
