#include "search/search_files.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <unordered_set>

#include "core/util/case_map.h"
#include "core/util/paths.h"
#include "search/walk_bounds.h"

// Two choices of this walk beyond plain name matching:
//  - it never crosses into another mounted file system below a root, so that roots stay
//    apart as drive letters do (on Linux the mount points are read once at the start);
//  - on Windows a folder that is a reparse point (a junction or a mounted volume as well as a
//    symbolic link) is not entered; like a link, it is reported when its name is wanted.

namespace reelhaul {
namespace {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

bool is_ascii(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

// A set of lower-cased names that entry names are looked up in, as they come from the listing.
// Plain ASCII names, nearly all of them, are lower-cased into one reused buffer, and only when
// some name of the set has their length; others go through the full Unicode mapping.
class LowerNameSet {
 public:
  template <class Names>
  explicit LowerNameSet(const Names& names) {
    for (const auto& name : names) {
      std::string lowered = lower_full(name);
      if (lowered.size() < lengths_.size()) lengths_[lowered.size()] = true;
      names_.insert(std::move(lowered));
    }
  }

  bool contains(std::string_view name) {
    if (!is_ascii(name)) return names_.find(lower_full(name)) != names_.end();
    if (name.size() < lengths_.size() && !lengths_[name.size()]) return false;
    buffer_.resize(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
      const char c = name[i];
      buffer_[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    return names_.find(std::string_view(buffer_)) != names_.end();
  }

 private:
  std::unordered_set<std::string, TextHash, std::equal_to<>> names_;
  std::array<bool, 1024> lengths_{};  // longer names are always looked up
  std::string buffer_;
};

}  // namespace

std::uint64_t search_files(const std::vector<std::string>& roots, const std::vector<std::string>& names,
                           const CancelFlag* cancel, OnFoundFn on_found, OnProgressFn on_progress, Disk& disk) {
  if (roots.empty()) return 0;
  LowerNameSet wanted(names);
  LowerNameSet skip_dirs(SKIPPED_FOLDER_NAMES);
  const std::unordered_set<std::string> foreign_mounts = foreign_mount_folders(roots);

  std::uint64_t found = 0;
  std::uint64_t scanned = 0;
  std::vector<std::string> stack(roots.begin(), roots.end());
  while (!stack.empty()) {
    if (cancel != nullptr && cancel->is_set()) return found;
    const std::string folder = std::move(stack.back());
    stack.pop_back();
    ++scanned;
    if (on_progress && scanned % 100 == 0) on_progress(folder, scanned);

    auto visit = [&](std::string_view name, EntryKind kind) {
      if (cancel != nullptr && cancel->is_set()) return false;
      if (kind == EntryKind::folder) {
        if (skip_dirs.contains(name)) return true;
        std::string child = join_local(folder, name);
        if (!foreign_mounts.empty() && foreign_mounts.count(child) != 0) return true;
        stack.push_back(std::move(child));
      } else if (wanted.contains(name)) {
        ++found;
        if (on_found) {
          try {
            on_found(name, join_local(folder, name));
          } catch (const std::filesystem::filesystem_error&) {
            // A file-system failure while handling this entry only costs the entry.
          }
        }
      }
      return true;
    };
    disk.list_folder(folder, visit);
  }
  return found;
}

}  // namespace reelhaul
