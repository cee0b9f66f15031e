// The project rewrite: which text replaces a reference in the relinked copy, and writing that copy.
#include "core/collect/relink.h"

#include <algorithm>
#include <future>

#include "core/collect/atomic_write.h"
#include "core/collect/earlier_copy.h"
#include "core/collect/look_relink.h"
#include "core/scan/gzip.h"
#include "core/scan/xml_text.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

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

  const std::string path = relinked_copy_path(prproj_path, dest_root);
  // What an earlier run left at the name is read and inflated on a thread of its own while the
  // text is rewritten (on this thread when no thread can be had): on a rerun both take about as
  // long, and the copy is then left as it is. A file far larger than the project's text is only
  // read if the rewritten text turns out as long.
  const std::uintmax_t read_limit = std::uintmax_t{xml_text.size()} * 2 + (std::uintmax_t{1} << 20);
  std::future<EarlierCopy> earlier = std::async(std::launch::async | std::launch::deferred,
                                                [&] { return look_at_earlier_copy(path, was_gzip, read_limit, io); });
  const RelinkedText relinked = relink_pieces(xml_text, passes);
  if (holds_relinked_text(path, earlier.get(), relinked, was_gzip, io)) {
    ensure_not_project_file(path, prproj_path);  // as the write would refuse it
    return path;
  }
  if (was_gzip) {
    atomic_write_stream(
        path, [&](const ByteSink& write) { gzip_compress_to(relinked.pieces(), write); }, prproj_path, io);
  } else {
    atomic_write_file(path, relinked.pieces(), prproj_path, io);
  }
  return path;
}

}  // namespace reelhaul