#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace reelhaul {

// Largest text a project may inflate to. A stream that would grow past it is refused
// (a compression bomb would otherwise exhaust memory before any check could run).
inline constexpr std::uint64_t MAX_INFLATED_BYTES = std::uint64_t{4} << 30;

// True when the data starts with the gzip magic bytes 1f 8b.
bool looks_like_gzip(std::string_view data);

// Inflates a whole gzip stream (RFC 1952): members one after another, their contents joined;
// zero bytes between or after members skipped; each member's CRC-32 and length verified.
// A damaged or truncated stream, other data after a member, or a result larger than
// `max_output` throws ReelhaulError with a message naming the cause.
std::string gzip_decompress(std::string_view data, std::uint64_t max_output = MAX_INFLATED_BYTES);

// Compresses into a single gzip member at level 9 with no file name, mtime 0, XFL 2 and
// OS 255: the header bytes are always 1f 8b 08 00 00 00 00 00 02 ff.
std::string gzip_compress(std::string_view data);

}  // namespace reelhaul
