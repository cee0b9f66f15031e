#include "core/collect/earlier_copy.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/fs/huge_pages.h"
#include "core/scan/gzip.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

// gzip_compress's header, which no other writer's need have.
constexpr std::string_view GZIP_HEADER("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10);

// Compares bytes, in order, with the relinked text's pieces, without joining them.
class PiecesCursor {
 public:
  explicit PiecesCursor(const std::vector<std::string_view>& pieces) : pieces_(pieces) {}
  // Whether the next bytes of the text are `bytes`.
  bool next_are(std::string_view bytes) {
    while (!bytes.empty()) {
      if (piece_ == pieces_.size()) return false;
      const std::string_view rest = pieces_[piece_].substr(offset_);
      const std::size_t n = std::min(rest.size(), bytes.size());
      if (std::memcmp(rest.data(), bytes.data(), n) != 0) return false;
      bytes.remove_prefix(n);
      offset_ += n;
      if (offset_ == pieces_[piece_].size()) {
        ++piece_;
        offset_ = 0;
      }
    }
    return true;
  }
  bool at_end() {
    while (piece_ < pieces_.size() && offset_ == pieces_[piece_].size()) {
      ++piece_;
      offset_ = 0;
    }
    return piece_ == pieces_.size();
  }

 private:
  const std::vector<std::string_view>& pieces_;
  std::size_t piece_ = 0;
  std::size_t offset_ = 0;
};

// Whether the pieces, joined, are `text`.
bool pieces_are(const std::vector<std::string_view>& pieces, std::string_view text) {
  PiecesCursor cursor(pieces);
  return cursor.next_are(text) && cursor.at_end();
}

// Whether `compressed` is one gzip member with gzip_compress's header that inflates to exactly the
// relinked text, inflated a block at a time (never a second text in memory).
bool inflates_to(std::string_view compressed, PiecesCursor& text) {
  if (!compressed.starts_with(GZIP_HEADER)) return false;
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  char block[1 << 16];
  int status = Z_OK;
  bool same = true;
  while (same && status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(block);
    stream.avail_out = sizeof block;
    status = inflate(&stream, Z_NO_FLUSH);
    same = (status == Z_OK || status == Z_STREAM_END) &&
           text.next_are(std::string_view(block, sizeof block - stream.avail_out));
  }
  const bool whole = same && status == Z_STREAM_END && stream.avail_in == 0 && text.at_end();
  inflateEnd(&stream);
  return whole;
}

// `compressed` inflated whole when it is one gzip member with gzip_compress's header and nothing
// after it, stating at most `max_held` bytes; libdeflate checks its CRC-32 and length.
std::optional<std::string> inflate_member(std::string_view compressed, std::size_t max_held) {
  if (!compressed.starts_with(GZIP_HEADER) || compressed.size() < GZIP_HEADER.size() + 8) return std::nullopt;
  const auto* trailer = reinterpret_cast<const unsigned char*>(compressed.data() + compressed.size() - 4);
  const std::size_t stated = std::size_t{trailer[0]} | std::size_t{trailer[1]} << 8 | std::size_t{trailer[2]} << 16 |
                             std::size_t{trailer[3]} << 24;
  if (stated > max_held) return std::nullopt;
  libdeflate_decompressor* const inflater = libdeflate_alloc_decompressor();
  if (inflater == nullptr) return std::nullopt;
  std::string text;
  text.reserve(stated);
  prefer_huge_pages(text.data(), stated);
  text.resize(stated);
  std::size_t used = 0;
  std::size_t length = 0;
  const libdeflate_result result = libdeflate_gzip_decompress_ex(inflater, compressed.data(), compressed.size(),
                                                                 text.data(), text.size(), &used, &length);
  libdeflate_free_decompressor(inflater);
  if (result != LIBDEFLATE_SUCCESS || used != compressed.size() || length != stated) return std::nullopt;
  return text;
}

// Reads the whole file into earlier.bytes; false when it cannot be read or its size changed.
bool read_whole(const std::string& path, EarlierCopy& earlier, const CopyIo& io) {
  const int fd = io.open_source(path);
  if (fd < 0) return false;
  std::string& bytes = earlier.bytes;
  // One byte more than its size, so that a file that grew meanwhile shows.
  bytes.assign(static_cast<std::size_t>(earlier.size) + 1, '\0');
  std::size_t got = 0;
  bool failed = false;
  while (got < bytes.size()) {
    const std::int64_t read = io.read(fd, bytes.data() + got, bytes.size() - got);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) {
      failed = read < 0;
      break;
    }
    got += static_cast<std::size_t>(read);
  }
  io.close(fd);
  if (failed || got != earlier.size) return false;
  bytes.resize(got);
  earlier.read = true;
  return true;
}

}  // namespace

EarlierCopy look_at_earlier_copy(const std::string& path, bool was_gzip, std::uintmax_t read_limit, const CopyIo& io,
                                 std::size_t max_held) noexcept {
  EarlierCopy earlier;
  try {
    const std::filesystem::path file = to_fs_path(path);
    std::error_code error;
    if (std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::regular || error) {
      return earlier;
    }
    if (std::filesystem::hard_link_count(file, error) != 1 || error) return earlier;
    earlier.size = std::filesystem::file_size(file, error);
    if (error) return earlier;
    earlier.own_file = true;
    if (earlier.size > read_limit) return earlier;
    if (!read_whole(path, earlier, io)) return EarlierCopy{};
    if (was_gzip) earlier.inflated = inflate_member(earlier.bytes, max_held);
  } catch (...) {
    return EarlierCopy{};
  }
  return earlier;
}

bool holds_relinked_text(const std::string& path, EarlierCopy earlier, const RelinkedText& relinked, bool was_gzip,
                         const CopyIo& io) {
  if (!earlier.own_file) return false;
  const std::uint64_t length = relinked.size();
  if (earlier.size > length + length / 64 + 1024 || (!was_gzip && earlier.size != length)) return false;
  if (!earlier.read && !read_whole(path, earlier, io)) return false;
  if (!was_gzip) return pieces_are(relinked.pieces(), earlier.bytes);
  if (earlier.inflated) return pieces_are(relinked.pieces(), *earlier.inflated);
  PiecesCursor text(relinked.pieces());
  return inflates_to(earlier.bytes, text);
}

bool holds_exactly(const std::string& path, std::string_view bytes, const CopyIo& io) {
  const EarlierCopy earlier = look_at_earlier_copy(path, false, bytes.size(), io);
  return earlier.own_file && earlier.read && earlier.bytes == bytes;
}

}  // namespace reelhaul
