#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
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

// How compression is spread over threads: the text is deflated in blocks of `block_size` bytes,
// each on whichever worker is free, primed with the 32 KiB before it. `workers` 0 takes one per
// core the process may run on (more would only take turns), at most MAX_DEFLATE_WORKERS (each
// holds about half a MiB; beyond that many a project of a few hundred MiB gains little). The
// output depends on the block size alone, never on the number of workers; a text of one block is
// one deflate stream, as a single thread writes it. At 1 MiB the blocks' ends cost about 0.01 % in
// size and no time that can be measured beside one stream, and a 16 MiB text still keeps 16
// workers busy.
inline constexpr std::size_t DEFAULT_DEFLATE_BLOCK = std::size_t{1} << 20;
inline constexpr unsigned MAX_DEFLATE_WORKERS = 16;
struct DeflateSplit {
  std::size_t block_size = DEFAULT_DEFLATE_BLOCK;
  unsigned workers = 0;
};

// Compresses the pieces, joined, into a single gzip member at level 9 with no file name, mtime 0,
// XFL 2 and OS 255: the header bytes are always 1f 8b 08 00 00 00 00 00 02 ff. Throws
// ReelhaulError when compression cannot start or memory runs out.
std::string gzip_compress(std::span<const std::string_view> pieces, const DeflateSplit& split = {});
std::string gzip_compress(std::string_view data);

// The same member handed to `write` in order while it is made, on the calling thread: the header,
// each block once it is deflated, the trailer. Only a few blocks' output is held at a time. A
// failure thrown by `write` stops the workers and is thrown on.
void gzip_compress_to(std::span<const std::string_view> pieces, const std::function<void(std::string_view)>& write,
                      const DeflateSplit& split = {});

}  // namespace reelhaul
