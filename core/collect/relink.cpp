// The project rewrite: which text replaces a reference in the relinked copy, and writing that copy.
#include "core/collect/relink.h"

#include <algorithm>
#include <future>

#include "core/collect/atomic_write.h"
#include "core/collect/earlier_copy.h"
#include "core/scan/gzip.h"
#include "core/scan/xml_text.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

// The relinked copy's data is handed to the disk in steps of this size while the rest is still
// being made, so that the flush at its end waits for the last step rather than for all of it.
constexpr std::uint64_t WRITE_BACK_STEP = std::uint64_t{4} << 20;

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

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

RelinkPasses::RelinkPasses(const std::vector<MediaRef*>& targets, const DestFn& dest_of) {
  std::vector<const MediaRef*> rewritten;
  for (const MediaRef* ref : targets) {
    const std::string& dest = dest_of ? dest_of(*ref) : ref->dest;
    if (dest.empty()) continue;
    for (const EncodedPath& value : ref->encoded) {
      if (std::optional<LookRewrite> rewrite = look_rewrite(value, dest)) looks_.push_back(std::move(*rewrite));
    }
    // A look's own record names a text that is nowhere in the project: only its values are rewritten.
    if (ref->kind == MediaKind::look) continue;
    texts_.push_back(relink_replacement_text(ref->raw, dest));
    rewritten.push_back(ref);
  }
  passes_.reserve(texts_.size() + 2 * looks_.size());
  for (std::size_t i = 0; i < texts_.size(); ++i) passes_.push_back({rewritten[i]->raw, texts_[i]});
  for (const LookRewrite& look : looks_) {
    passes_.push_back({look.old_text, look.new_text});
    passes_.push_back({look.old_hash_attribute, look.new_hash_attribute});
  }
}

bool RelinkPasses::operator==(const RelinkPasses& other) const {
  return std::equal(passes_.begin(), passes_.end(), other.passes_.begin(), other.passes_.end(),
                    [](const Replacement& a, const Replacement& b) { return a.raw == b.raw && a.text == b.text; });
}

RewriteAhead::RewriteAhead(std::string_view xml_text, RelinkPasses expected)
    : expected_(std::move(expected)), rewrite_(std::async(std::launch::async | std::launch::deferred, [this, xml_text] {
        return relink_pieces(xml_text, expected_.passes());
      })) {}

std::optional<RelinkedText> RewriteAhead::take(const RelinkPasses& passes) {
  // A rewrite for other destinations is left to end on its own while the text is rewritten anew.
  if (!rewrite_.valid() || !(passes == expected_)) return std::nullopt;
  try {
    return rewrite_.get();
  } catch (...) {
    return std::nullopt;  // rewritten anew, which reports the failure
  }
}

std::string write_relinked_copy(const std::string& prproj_path, const std::string& dest_root,
                                const std::vector<MediaRef*>& targets, std::string_view xml_text, bool was_gzip,
                                const CopyIo& io, RewriteAhead* ahead) {
  const RelinkPasses passes(targets);
  const std::string path = relinked_copy_path(prproj_path, dest_root);
  // What an earlier run left at the name is read and inflated on a thread of its own while the
  // text is rewritten (on this thread when no thread can be had): on a rerun both take about as
  // long, and the copy is then left as it is. A file far larger than the project's text is only
  // read if the rewritten text turns out as long.
  const std::uintmax_t read_limit = std::uintmax_t{xml_text.size()} * 2 + (std::uintmax_t{1} << 20);
  std::future<EarlierCopy> earlier = std::async(std::launch::async | std::launch::deferred,
                                                [&] { return look_at_earlier_copy(path, was_gzip, read_limit, io); });
  std::optional<RelinkedText> made_ahead = ahead != nullptr ? ahead->take(passes) : std::nullopt;
  const RelinkedText relinked = made_ahead ? std::move(*made_ahead) : relink_pieces(xml_text, passes.passes());
  if (holds_relinked_text(path, earlier.get(), relinked, was_gzip, io)) {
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