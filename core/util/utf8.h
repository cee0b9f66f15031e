#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace reelhaul {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Turns bytes into well-formed UTF-8 text: valid input comes back unchanged (moved, not copied),
// and each maximal ill-formed subsequence becomes one U+FFFD, as the Unicode standard recommends.
// A byte-order mark at the start is kept.
std::string decode_utf8_lossy(std::string&& bytes);

// Appends the UTF-8 form of a code point (below U+110000, no surrogate).
void append_utf8(std::string& out, std::uint32_t code);

}  // namespace reelhaul
