#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace reelhaul {

// UTF-16 little-endian text (two bytes per code unit, surrogate pairs for the rest) to and from
// UTF-8, as Premiere keeps the texts of its binary values. Decoding refuses an odd number of bytes
// and a lone surrogate; encoding expects well-formed UTF-8 and refuses anything else.
std::optional<std::string> utf16le_to_utf8(std::string_view bytes);
std::optional<std::string> utf8_to_utf16le(std::string_view text);

}  // namespace reelhaul
