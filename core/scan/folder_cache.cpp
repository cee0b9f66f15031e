#include "core/scan/folder_cache.h"

#include <filesystem>
#include <iterator>

#include "core/util/paths.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;

// Above a missing folder, at most this many folders are looked up to find the highest missing
// one (a disk that is not mounted, a project moved away), so that the other folders below it
// need no look-up of their own. The bound keeps a hostile path of thousands of levels cheap.
constexpr int MAX_CLIMB = 8;

constexpr std::uint64_t FNV_OFFSET = 14695981039346656037ULL;
constexpr std::uint64_t FNV_PRIME = 1099511628211ULL;

// "." and ".." are resolved against the file system on POSIX but as text on Windows, where
// "C:\a\missing\..\b.mp4" can exist although "C:\a\missing" does not: such paths are looked up
// as they are.
bool has_dot_component(std::string_view path) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_local_separator(path[i])) {
      const std::string_view component = path.substr(begin, i - begin);
      if (component == "." || component == "..") return true;
      begin = i + 1;
    }
  }
  return false;
}

// A folder is looked up only when it lies at least two levels below its root ("/Volumes/Disk",
// "C:\Footage\Day 1"). Roots and the folders right below them are left alone, and so are paths
// that open with two separators (network and long-path forms): a server or share root need not
// answer a look-up the way a folder does.
bool worth_looking_up(std::string_view folder) {
  if (folder.size() >= 2 && is_local_separator(folder[0]) && is_local_separator(folder[1])) return false;
  const fs::path relative = to_fs_path(folder).relative_path();
  return std::distance(relative.begin(), relative.end()) >= 2;
}

}  // namespace

std::string_view folder_of(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && !is_local_separator(path[end - 1])) --end;
  while (end > 0 && is_local_separator(path[end - 1])) --end;
  return path.substr(0, end);
}

bool FolderCache::is_missing(std::string_view folder) const {
  return disk_->stat(folder, Links::follow).kind == FileKind::missing;
}

bool FolderCache::rules_out(std::string_view file) {
  const std::string_view folder = folder_of(file);
  if (folder.empty() || has_dot_component(file)) return false;
  // The folder and the folders above it (each a beginning of its text, ending before a run of
  // separators), outermost first, with the hash codes of their texts, in one pass.
  std::vector<Level> levels;
  std::uint64_t hash = FNV_OFFSET;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    if (i > 0 && is_local_separator(folder[i]) && !is_local_separator(folder[i - 1])) levels.push_back({i, hash});
    hash = (hash ^ static_cast<unsigned char>(folder[i])) * FNV_PRIME;
  }
  levels.push_back({folder.size(), hash});
  if (const State* known = find(folder, levels.back())) return *known == State::Missing;
  return settle(folder, levels) == State::Missing;
}

FolderCache::State FolderCache::settle(std::string_view path, const std::vector<Level>& levels) {
  const std::size_t last = levels.size() - 1;
  const std::string_view folder = path.substr(0, levels[last].length);
  State state = State::NotLookedUp;
  if (worth_looking_up(folder)) {
    state = State::Present;
    for (std::size_t i = last; i-- > 0;) {
      // The nearest folder above that was settled before settled everything above itself too.
      if (const State* above = find(path, levels[i])) {
        if (*above == State::Missing) state = State::Missing;
        break;
      }
    }
    if (state == State::Present && is_missing(folder)) {
      state = State::Missing;
      for (std::size_t i = last, climbed = 0; i-- > 0 && climbed < MAX_CLIMB; ++climbed) {
        const std::string_view above = path.substr(0, levels[i].length);
        if (find(path, levels[i]) != nullptr || !worth_looking_up(above)) break;
        const bool missing = is_missing(above);
        remember(path, levels[i], missing ? State::Missing : State::Present);
        if (!missing) break;
      }
    }
  }
  remember(path, levels[last], state);
  return state;
}

const FolderCache::State* FolderCache::find(std::string_view path, const Level& level) const {
  const auto found = folders_.find(level.hash);
  if (found == folders_.end()) return nullptr;
  const std::string_view folder = path.substr(0, level.length);
  for (const Entry& entry : found->second) {
    if (entry.folder == folder) return &entry.state;
  }
  return nullptr;
}

void FolderCache::remember(std::string_view path, const Level& level, State state) {
  folders_[level.hash].push_back({std::string(path.substr(0, level.length)), state});
}

}  // namespace reelhaul
