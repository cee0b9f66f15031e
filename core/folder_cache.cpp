#include "core/folder_cache.h"

#include <iterator>
#include <system_error>

namespace reelhaul {
namespace {

namespace fs = std::filesystem;

// A folder is looked up only when it lies at least two levels below its root ("/Volumes/Disk",
// "C:\Footage\Day 1"). Roots and the folders right below them are left alone: a server or drive
// root may not answer a look-up the way a folder does ("\\server\share" on Windows), and a
// missing drive costs one look-up per folder below it, not one per file.
bool deep_enough(const fs::path& folder) {
  const fs::path relative = folder.relative_path();
  return std::distance(relative.begin(), relative.end()) >= 2;
}

// "." and ".." are resolved against the file system on POSIX but as text on Windows, where
// "C:\a\missing\..\b.mp4" can exist although "C:\a\missing" does not: such paths are looked up
// as they are.
bool has_dot_component(const fs::path& file) {
  for (const fs::path& component : file) {
    if (component == "." || component == "..") return true;
  }
  return false;
}

}  // namespace

bool FolderCache::rules_out(const fs::path& file) {
  if (has_dot_component(file)) return false;
  const fs::path folder = file.parent_path();
  if (!deep_enough(folder)) return false;
  return state_of(folder) == State::Missing;
}

bool FolderCache::known_missing_above(const fs::path& folder) const {
  for (fs::path above = folder.parent_path(); deep_enough(above); above = above.parent_path()) {
    const auto found = folders_.find(above.native());
    if (found != folders_.end() && found->second == State::Missing) return true;
  }
  return false;
}

FolderCache::State FolderCache::state_of(const fs::path& folder) {
  if (const auto found = folders_.find(folder.native()); found != folders_.end()) return found->second;
  State state = State::Present;
  if (known_missing_above(folder)) {
    state = State::Missing;
  } else {
    std::error_code error;
    if (fs::status(folder, error).type() == fs::file_type::not_found) {
      state = State::Missing;
      // The folder above is looked up as well, so that the other folders below a missing one
      // (a disk that is not mounted, a project moved away) need no look-up of their own.
      const fs::path above = folder.parent_path();
      if (deep_enough(above)) state_of(above);
    }
  }
  folders_.emplace(folder.native(), state);
  return state;
}

}  // namespace reelhaul
