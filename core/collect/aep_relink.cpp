// The relinked copy of an After Effects project: new footage paths, every enclosing size fixed.
#include "core/collect/aep_relink.h"

#include <cerrno>
#include <limits>
#include <map>

#include "core/collect/atomic_write.h"
#include "core/collect/copy_file.h"
#include "core/collect/unique_dest.h"
#include "core/fs/disk.h"
#include "core/messages.h"
#include "core/scan/aep_project.h"
#include "core/util/errors.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

// Writes `value` as the 32-bit big-endian size at `at`.
void put_size(std::string& out, std::size_t at, std::uint64_t value) {
  if (value > std::numeric_limits<std::uint32_t>::max()) throw ReelhaulError(aep_failure_text(AEP_TRUNCATED_TEXT, at));
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (24U - 8U * i)) & 0xFFU);
}

class Rewriter {
 public:
  Rewriter(std::string_view aep, std::map<std::uint64_t, std::string> bodies) : aep_(aep), bodies_(std::move(bodies)) {}

  void emit(const AepChunk& chunk, std::string& out) const {
    const auto changed = bodies_.lower_bound(chunk.offset);
    if (changed == bodies_.end() || changed->first >= chunk.next()) {
      out.append(aep_.substr(chunk.offset, chunk.next() - chunk.offset));  // nothing inside changes
      return;
    }
    const std::size_t header = out.size();
    out.append(aep_.substr(chunk.offset, 8));
    if (changed->first == chunk.offset) {
      out += changed->second;
    } else {
      out.append(aep_.substr(chunk.body(), 4));  // the list's type
      for (const AepChunk& child : chunk.children) emit(child, out);
    }
    const std::size_t size = out.size() - header - 8;
    put_size(out, header + 4, size);
    // A pad byte the chunk had is kept as it was; a new one is zero.
    if ((size & 1U) != 0) out += (chunk.size & 1U) != 0 ? aep_[chunk.body() + chunk.size] : '\0';
  }

 private:
  std::string_view aep_;
  std::map<std::uint64_t, std::string> bodies_;  // the new body of each alias rewritten, by offset
};

}  // namespace

AepAscend aep_ascend_counts(std::string_view aep, std::string_view footage) {
  const auto parts = [](std::string_view path) {
    std::vector<std::string_view> found;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
      if (i == path.size() || is_local_separator(path[i])) {
        found.push_back(path.substr(start, i - start));
        start = i + 1;
      }
    }
    return found;
  };
  const std::vector<std::string_view> from = parts(aep);
  const std::vector<std::string_view> to = parts(footage);
  std::size_t common = 0;
  while (common + 1 < from.size() && common + 1 < to.size() && from[common] == to[common]) ++common;
  if (common == 0) return {};
  return {static_cast<std::uint32_t>(from.size() - common), static_cast<std::uint32_t>(to.size() - common)};
}

std::string aep_json_string(std::string_view path) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += HEX[byte >> 4U];
      out += HEX[byte & 15U];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string relinked_aep_bytes(std::string_view aep, const std::vector<AepRelink>& relinks) {
  const AepTree tree = read_aep_tree(aep);
  std::map<std::uint64_t, const AepChunk*> aliases;
  for (const AepChunk* chunk : aep_alias_chunks(tree)) aliases.emplace(chunk->offset, chunk);
  std::map<std::uint64_t, std::string> bodies;
  for (const AepRelink& relink : relinks) {
    const auto found = aliases.find(relink.alias_offset);
    if (found == aliases.end()) throw ReelhaulError(aep_failure_text(AEP_CHANGED_TEXT, relink.alias_offset));
    const std::string_view body = aep.substr(found->second->body(), found->second->size);
    const AepAlias alias = read_aep_alias(body);
    std::map<std::size_t, std::pair<std::size_t, std::string>> spans;  // by offset: size, new text
    spans[alias.value_offset] = {alias.value_size, aep_json_string(relink.path)};
    if (relink.ascend) {
      if (alias.ascend_base.size > 0) {
        spans[alias.ascend_base.offset] = {alias.ascend_base.size, std::to_string(relink.ascend->base)};
      }
      if (alias.ascend_target.size > 0) {
        spans[alias.ascend_target.offset] = {alias.ascend_target.size, std::to_string(relink.ascend->target)};
      }
    }
    std::string rewritten;
    std::size_t at = 0;
    for (const auto& [offset, span] : spans) {
      rewritten.append(body.substr(at, offset - at));
      rewritten += span.second;
      at = offset + span.first;
    }
    rewritten.append(body.substr(at));
    bodies[relink.alias_offset] = std::move(rewritten);
  }
  const Rewriter rewriter(aep, std::move(bodies));
  std::string out;
  out.reserve(aep.size() + 256);
  out.append(aep.substr(0, 12));  // "RIFX", its size, "Egg!"
  for (const AepChunk& chunk : tree.chunks) rewriter.emit(chunk, out);
  put_size(out, 4, out.size() - 8);
  out.append(aep.substr(tree.end()));  // the XMP packet after the RIFX chunk
  return out;
}

std::string write_relinked_aep(const std::string& source, const std::string& dest, const FootageDestFn& dest_of,
                               const CopyIo& io) {
  std::string bytes;
  if (const std::error_code error = real_disk().read_file(source, bytes)) {
    throw ReelhaulError(source + ": " + error_text(error.value()));
  }
  std::string relinked;
  try {
    std::vector<AepRelink> relinks;
    for (const AepFootage& footage : read_aep_footage(bytes)) {
      std::string path = dest_of(footage.path);
      if (path.empty() || path == footage.path) continue;
      const AepAscend ascend = aep_ascend_counts(dest, path);
      relinks.push_back({footage.alias_offset, std::move(path), ascend});
    }
    relinked = relinked_aep_bytes(bytes, relinks);
  } catch (const ReelhaulError& error) {
    throw ReelhaulError(std::string(AEP_UNREADABLE_TEXT) + source + ": " + error.what());
  }

  // The names in turn: a free one is taken, one that holds this very copy is kept, any other file
  // (another project's comp of the same name, say) is passed by. The numbered names stay in the
  // folder of `dest`, so the ascend counts hold for each.
  const std::string folder(local_parent(dest));
  const std::string name(base_name(dest));
  std::uint64_t next = 0;
  struct Place {
    std::string path;
    bool kept = false;  // holds the copy already
  };
  const auto next_place = [&]() -> Place {
    for (;;) {
      const std::uint64_t n = next++;
      std::string path = n == 0 ? dest : join_local(folder, numbered_name(name, n));
      if (path_key(path) == path_key(source)) continue;
      FileIdentity identity;
      const FileStat found = real_disk().entry(path, identity);
      if (found.kind == FileKind::missing) return {std::move(path)};
      if (found.kind == FileKind::unknown) throw ReelhaulError(path + ": " + error_text(found.error.value()));
      if (found.kind != FileKind::regular || identity.size != relinked.size()) continue;
      std::string standing;
      if (!real_disk().read_file(path, standing) && standing == relinked) return {std::move(path), true};
    }
  };
  Place place = next_place();
  if (place.kept) return place.path;
  std::string temp;
  int fd = create_temp_beside(place.path, io, temp);
  try {
    write_all(io, fd, relinked, place.path);
    if (io.flush(fd) < 0) throw_system_error(place.path, errno);
    // A name taken meanwhile by another program sends the copy on to the next free one.
    return place_open_temp(io, fd, temp, place.path, source, [&] {
      Place again = next_place();
      return again.kept ? std::string() : again.path;
    });
  } catch (...) {
    if (fd >= 0) io.close(fd);
    if (!temp.empty()) io.remove(temp);
    throw;
  }
}

}  // namespace reelhaul
