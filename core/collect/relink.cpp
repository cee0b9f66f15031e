// The project rewrite: which text replaces a reference in the relinked copy, and writing that copy.
#include "core/collect/relink.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/collect/atomic_write.h"
#include "core/collect/look_relink.h"
#include "core/scan/gzip.h"
#include "core/scan/xml_text.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

// The relinked copy's data is handed to the disk in steps of this size while the rest is still
// being made, so that the flush at its end waits for the last step rather than for all of it.
constexpr std::uint64_t WRITE_BACK_STEP = std::uint64_t{4} << 20;

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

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

// Whether `compressed` is one gzip member as gzip_compress writes it that inflates to exactly
// the relinked text, inflated a block at a time (never a second text in memory).
bool inflates_to(std::string_view compressed, PiecesCursor& text) {
  // gzip_compress's header, which no other writer's need have.
  if (compressed.substr(0, 10) != std::string_view("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10)) return false;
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

// Whether `path` is a file of its own (no link, no second name) that holds the relinked text as
// this program writes it: compressed when `was_gzip` (gzip_compress gives the same bytes for the
// same text), else its pieces joined. A rerun whose relinked copy would be that file need not
// write it again.
bool holds_already(const std::string& path, const RelinkedText& relinked, bool was_gzip, const CopyIo& io) {
  std::uint64_t length = 0;
  for (const std::string_view piece : relinked.pieces()) length += piece.size();
  const std::filesystem::path file = to_fs_path(path);
  std::error_code error;
  if (std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::regular || error) return false;
  if (std::filesystem::hard_link_count(file, error) != 1 || error) return false;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size > length + length / 64 + 1024 || (!was_gzip && size != length)) return false;
  const int fd = io.open_source(path);
  if (fd < 0) return false;
  std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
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
  if (failed || got != size) return false;
  bytes.resize(got);
  PiecesCursor text(relinked.pieces());
  if (was_gzip) return inflates_to(bytes, text);
  return text.next_are(bytes) && text.at_end();
}

}  // namespace

bool is_doubled_form(std::string_view raw) {
  if (raw.size() >= 4 && is_ascii_letter(raw[0]) && raw[1] == ':' && raw.substr(2, 2) == "\\\\") return true;
  if (raw.substr(0, 4) == "\\\\\\\\") return true;
  if (raw.size() > 2 && raw.substr(0, 2) == "\\\\" && raw[2] != '\\') {
    const std::size_t after_name = raw.find('\\', 2);
    return after_name != std::string_view::npos && raw.substr(after_name, 2) == "\\\\";
  }
  return false;
}

std::string relink_replacement_text(std::string_view raw, std::string_view dest) {
  std::string doubled;
  if (is_doubled_form(raw)) {
    for (const char c : dest) {
      doubled += c;
      if (c == '\\') doubled += '\\';
    }
  } else {
    doubled = dest;
  }
  return xml_escape_markup(doubled);
}

std::string relinked_copy_path(const std::string& prproj_path, const std::string& dest_root) {
  return join_local(dest_root, local_stem(prproj_path) + "_collected.prproj");
}

std::string write_relinked_copy(const std::string& prproj_path, const std::string& dest_root,
                                const std::vector<MediaRef*>& targets, std::string_view xml_text, bool was_gzip,
                                const CopyIo& io) {
  std::vector<std::string> texts;
  std::vector<const MediaRef*> rewritten;
  std::vector<LookRewrite> looks;
  for (const MediaRef* ref : targets) {
    if (ref->dest.empty()) continue;
    for (const EncodedPath& value : ref->encoded) {
      if (std::optional<LookRewrite> rewrite = look_rewrite(value, ref->dest)) looks.push_back(std::move(*rewrite));
    }
    // A look's own record names a text that is nowhere in the project: only its values are rewritten.
    if (ref->kind == MediaKind::look) continue;
    texts.push_back(relink_replacement_text(ref->raw, ref->dest));
    rewritten.push_back(ref);
  }
  std::vector<Replacement> passes;
  passes.reserve(texts.size() + 2 * looks.size());
  for (std::size_t i = 0; i < texts.size(); ++i) passes.push_back({rewritten[i]->raw, texts[i]});
  for (const LookRewrite& look : looks) {
    passes.push_back({look.old_text, look.new_text});
    passes.push_back({look.old_hash_attribute, look.new_hash_attribute});
  }

  const RelinkedText relinked = relink_pieces(xml_text, passes);
  const std::string path = relinked_copy_path(prproj_path, dest_root);
  if (holds_already(path, relinked, was_gzip, io)) {
    ensure_not_project_file(path, prproj_path);  // as the write would refuse it
    return path;
  }
  CopyIo writing = io;
  std::uint64_t unsent = 0;  // written since the last write-back began (the writes come from this thread)
  if (io.write_back) {
    writing.write = [&io, &unsent](int fd, const char* buffer, std::size_t size) {
      const std::int64_t written = io.write(fd, buffer, size);
      if (written > 0 && (unsent += static_cast<std::uint64_t>(written)) >= WRITE_BACK_STEP) {
        unsent = 0;
        io.write_back(fd, false);  // only a start: the flush before the rename reports any failure
      }
      return written;
    };
  }
  if (was_gzip) {
    atomic_write_stream(
        path, [&](const ByteSink& write) { gzip_compress_to(relinked.pieces(), write); }, prproj_path, writing);
  } else {
    atomic_write_file(path, relinked.pieces(), prproj_path, writing);
  }
  return path;
}

}  // namespace reelhaul