#include "core/scan/gzip.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "core/fs/huge_pages.h"
#include "core/messages.h"
#include "core/util/errors.h"

// How a stream is inflated. A project file is nearly always one member: libdeflate inflates
// it in one call into a buffer sized from the length in the file's last four bytes, grown and
// inflated again if that hint was too small. When more members follow, the first pass goes on
// inflating each member into that same buffer, only to verify it and add up the lengths; a
// stream whose text would pass the limit is refused there, holding no more than the largest
// member. A second pass then inflates all members one after another into a buffer of the final
// size. Memory never goes much beyond the limit, and no buffer is grown while text is kept in it.

namespace reelhaul {
namespace {

using Byte = unsigned char;

constexpr Byte ID1 = 0x1F;
constexpr Byte ID2 = 0x8B;
constexpr Byte CM_DEFLATE = 8;
constexpr Byte FHCRC = 0x02;
constexpr Byte FEXTRA = 0x04;
constexpr Byte FNAME = 0x08;
constexpr Byte FCOMMENT = 0x10;
constexpr Byte FRESERVED = 0xE0;
constexpr std::size_t FIXED_HEADER_SIZE = 10;
constexpr std::size_t TRAILER_SIZE = 8;

// Deflate cannot expand by more than about 1032:1, so the length hint is believed only up to
// that bound: a forged trailer must not make the reader reserve gigabytes.
constexpr std::uint64_t MAX_DEFLATE_RATIO = 1032;
// First guess of the output size when the trailer gives no usable hint.
constexpr std::uint64_t GUESS_RATIO = 4;
constexpr std::size_t MIN_GROWTH = std::size_t{1} << 20;
constexpr std::size_t SCRATCH_SIZE = std::size_t{1} << 16;

const std::string_view MSG_DAMAGED = GZIP_DAMAGED_TEXT;
const std::string_view MSG_TRUNCATED = GZIP_TRUNCATED_TEXT;
const std::string_view MSG_TRAILING = GZIP_TRAILING_TEXT;
const std::string_view MSG_NO_MEMORY = GZIP_NO_MEMORY_TEXT;

[[noreturn]] void fail(std::string_view message) { throw ReelhaulError(std::string(message)); }

std::uint32_t read_le32(const Byte* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// "4 GiB", "1536 KiB", "1000 バイト": the limit as the user reads it in the error message.
std::string limit_text(std::uint64_t bytes) {
  static const char* const units[] = {"GiB", "MiB", "KiB"};
  static const int shifts[] = {30, 20, 10};
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t unit = std::uint64_t{1} << shifts[i];
    if (bytes >= unit && bytes % unit == 0) {
      return std::to_string(bytes / unit) + " " + units[i];
    }
  }
  return std::to_string(bytes) + std::string(BYTES_UNIT_TEXT);
}

[[noreturn]] void fail_too_large(std::uint64_t max_output) { fail(inflated_too_large_text(limit_text(max_output))); }

struct Input {
  const Byte* p;
  std::size_t size;
};

// Skips the member header at `pos` and returns the offset of its deflate data.
std::size_t skip_header(Input in, std::size_t pos) {
  const Byte* p = in.p;
  const std::size_t size = in.size;
  const std::size_t start = pos;
  if (size - pos < FIXED_HEADER_SIZE) {
    // A shortened header still shows its first bytes; anything else is not gzip at all.
    const Byte expected[3] = {ID1, ID2, CM_DEFLATE};
    for (std::size_t i = 0; pos + i < size && i < 3; ++i) {
      if (p[pos + i] != expected[i]) fail(MSG_DAMAGED);
    }
    fail(MSG_TRUNCATED);
  }
  if (p[pos] != ID1 || p[pos + 1] != ID2 || p[pos + 2] != CM_DEFLATE) fail(MSG_DAMAGED);
  const Byte flags = p[pos + 3];
  if (flags & FRESERVED) fail(MSG_DAMAGED);
  pos += FIXED_HEADER_SIZE;
  if (flags & FEXTRA) {
    if (size - pos < 2) fail(MSG_TRUNCATED);
    const std::size_t extra_length = std::size_t{p[pos]} | std::size_t{p[pos + 1]} << 8;
    pos += 2;
    if (size - pos < extra_length) fail(MSG_TRUNCATED);
    pos += extra_length;
  }
  for (const Byte text_flag : {FNAME, FCOMMENT}) {
    if (flags & text_flag) {
      const void* nul = std::memchr(p + pos, 0, size - pos);
      if (nul == nullptr) fail(MSG_TRUNCATED);
      pos = static_cast<std::size_t>(static_cast<const Byte*>(nul) - p) + 1;
    }
  }
  if (flags & FHCRC) {
    if (size - pos < 2) fail(MSG_TRUNCATED);
    const std::uint32_t crc = libdeflate_crc32(0, p + start, pos - start);
    const std::uint32_t stored = std::uint32_t{p[pos]} | std::uint32_t{p[pos + 1]} << 8;
    if ((crc & 0xFFFF) != stored) fail(MSG_DAMAGED);
    pos += 2;
  }
  return pos;
}

// Checks the trailer after a member's deflate data ending at `pos`; returns the offset after it.
std::size_t check_trailer(Input in, std::size_t pos, std::uint32_t crc, std::uint64_t length) {
  if (in.size - pos < TRAILER_SIZE) fail(MSG_TRUNCATED);
  if (crc != read_le32(in.p + pos)) fail(std::string(MSG_DAMAGED) + std::string(GZIP_CRC_MISMATCH_TEXT));
  if (static_cast<std::uint32_t>(length) != read_le32(in.p + pos + 4)) {
    fail(std::string(MSG_DAMAGED) + std::string(GZIP_LENGTH_MISMATCH_TEXT));
  }
  return pos + TRAILER_SIZE;
}

// Skips zero padding after a member; returns the offset of the next member, or the size.
std::size_t skip_padding(Input in, std::size_t pos) {
  while (pos < in.size && in.p[pos] == 0) ++pos;
  if (pos < in.size && (in.p[pos] != ID1 || (pos + 1 < in.size && in.p[pos + 1] != ID2))) {
    fail(MSG_TRAILING);
  }
  return pos;
}

// libdeflate reports every fault as "bad data". zlib inflates the same deflate data once more,
// keeping nothing, to tell a stream that ends early from one that is corrupt.
[[noreturn]] void fail_bad_deflate(Input in, std::size_t pos) {
  z_stream strm{};
  if (inflateInit2(&strm, -MAX_WBITS) != Z_OK) fail(MSG_NO_MEMORY);
  struct Ender {
    z_stream* s;
    ~Ender() { inflateEnd(s); }
  } ender{&strm};
  std::unique_ptr<Byte[]> scratch(new Byte[SCRATCH_SIZE]);
  std::size_t fed = pos;  // input handed to zlib so far ends here
  for (;;) {
    if (strm.avail_in == 0 && fed < in.size) {
      // zlib counts in 32-bit units: the input is handed over in slices below that.
      const std::size_t slice = std::min<std::size_t>(in.size - fed, std::size_t{1} << 30);
      strm.next_in = const_cast<Byte*>(in.p + fed);
      strm.avail_in = static_cast<uInt>(slice);
      fed += slice;
    }
    strm.next_out = scratch.get();
    strm.avail_out = static_cast<uInt>(SCRATCH_SIZE);
    const int ret = inflate(&strm, Z_NO_FLUSH);
    if (ret == Z_BUF_ERROR && strm.avail_in == 0 && fed == in.size) fail(MSG_TRUNCATED);
    if (ret == Z_MEM_ERROR) fail(MSG_NO_MEMORY);
    if (ret != Z_OK && ret != Z_BUF_ERROR) fail(MSG_DAMAGED);  // Z_STREAM_END too: they disagree
  }
}

// Replaces `out` by a new, empty buffer of exactly `capacity` bytes. The old one is freed
// first, and the new one is built fresh, because growing a string in place may round its
// capacity up to twice the old one and pass the limit.
void fresh_buffer(std::string& out, std::size_t capacity) {
  try {
    std::string().swap(out);
    std::string next;
    next.reserve(capacity);
    prefer_huge_pages(next.data(), capacity);
    next.resize(capacity);
    out.swap(next);
  } catch (const std::bad_alloc&) {
    fail(MSG_NO_MEMORY);
  } catch (const std::length_error&) {
    fail(MSG_NO_MEMORY);
  }
}

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Inflates the member at `pos` into out[used...], verifies it and returns the offset after it
// (zero padding skipped) and its length. With `may_grow` (only when used is 0, nothing to keep)
// a buffer found too small is replaced by a larger one and the member inflated again, as long
// as the member stays within `budget` bytes; without it the buffer must be large enough.
struct Member {
  std::size_t next;
  std::size_t length;
};

Member inflate_member(libdeflate_decompressor* d, Input in, std::size_t pos, std::string& out, std::size_t used,
                      bool may_grow, std::uint64_t budget, std::uint64_t max_output) {
  const std::size_t body = skip_header(in, pos);
  std::size_t in_used = 0;
  std::size_t length = 0;
  for (;;) {
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - used, budget));
    const libdeflate_result result =
        libdeflate_deflate_decompress_ex(d, in.p + body, in.size - body, out.data() + used, room, &in_used, &length);
    if (result == LIBDEFLATE_SUCCESS) break;
    if (result != LIBDEFLATE_INSUFFICIENT_SPACE) fail_bad_deflate(in, body);
    if (!may_grow) fail(MSG_DAMAGED);  // the first pass measured it shorter: cannot happen
    if (room >= budget) fail_too_large(max_output);
    const std::uint64_t grown = std::max<std::uint64_t>(std::uint64_t{out.size()} * 2, out.size() + MIN_GROWTH);
    fresh_buffer(out, static_cast<std::size_t>(std::min(grown, budget)));
  }
  const std::uint32_t crc = libdeflate_crc32(0, out.data() + used, length);
  const std::size_t after = check_trailer(in, body + in_used, crc, length);
  return {skip_padding(in, after), length};
}

}  // namespace

bool looks_like_gzip(std::string_view data) {
  return data.size() >= 2 && static_cast<Byte>(data[0]) == ID1 && static_cast<Byte>(data[1]) == ID2;
}

std::string gzip_decompress(std::string_view data, std::uint64_t max_output) {
  std::string out;
  if (data.empty()) return out;
  const Input in{reinterpret_cast<const Byte*>(data.data()), data.size()};
  // The output lives in one std::string, so it can never be larger than a size_t either.
  const std::uint64_t limit = std::min<std::uint64_t>(max_output, std::numeric_limits<std::size_t>::max() / 2);

  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> owner(libdeflate_alloc_decompressor());
  if (!owner) fail(MSG_NO_MEMORY);
  libdeflate_decompressor* const d = owner.get();

  // Sized for the common single-member file from the length stored in its last four bytes.
  std::uint64_t hint = in.size >= 4 ? read_le32(in.p + in.size - 4) : 0;
  if (hint == 0) hint = GUESS_RATIO * in.size;
  fresh_buffer(out, static_cast<std::size_t>(std::min({hint, MAX_DEFLATE_RATIO * in.size + 1024, limit})));

  // First pass: every member inflated at the start of `out`, verified and counted.
  std::uint64_t total = 0;
  std::size_t pos = 0;
  std::size_t members = 0;
  while (pos < in.size) {
    const Member m = inflate_member(d, in, pos, out, 0, true, limit - total, max_output);
    pos = m.next;
    total += m.length;
    ++members;
  }
  std::size_t used = static_cast<std::size_t>(total);

  if (members > 1) {
    // Second pass: the members one after another, into a buffer of the final size.
    if (out.size() < used) fresh_buffer(out, used);
    used = 0;
    for (pos = 0; pos < in.size;) {
      const Member m = inflate_member(d, in, pos, out, used, false, total - used, max_output);
      pos = m.next;
      used += m.length;
    }
  }

  out.resize(used);
  // Give back a buffer that turned out well larger than the text (a poor hint).
  if (out.capacity() - used > used / 4 + 4096) {
    try {
      out.shrink_to_fit();
    } catch (const std::bad_alloc&) {
      // keeping the larger buffer is harmless
    }
  }
  return out;
}

}  // namespace reelhaul
