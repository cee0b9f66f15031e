#include "core/folder_cache.h"

#include <filesystem>
#include <iterator>
#include <system_error>

#include "core/paths.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;

// The folder part of a local path: the text before its last separator, without the separators
// that end it; empty when there is none.
std::string_view folder_of(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && !is_local_separator(path[end - 1])) --end;
  while (end > 0 && is_local_separator(path[end - 1])) --end;
  return path.substr(0, end);
}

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

bool FolderCache::rules_out(std::string_view file) {
  const std::string_view folder = folder_of(file);
  if (folder.empty() || has_dot_component(file)) return false;
  return state_of(folder) == State::Missing;
}

FolderCache::State FolderCache::state_of(std::string_view folder) {
  if (const auto found = folders_.find(folder); found != folders_.end()) return found->second;
  State state = State::NotLookedUp;
  if (worth_looking_up(folder)) {
    state = State::Present;
    for (std::string_view above = folder_of(folder); !above.empty(); above = folder_of(above)) {
      const auto found = folders_.find(above);
      if (found != folders_.end() && found->second == State::Missing) state = State::Missing;
      if (found != folders_.end()) break;  // what lies above it was settled when it was entered
    }
    std::error_code error;
    if (state == State::Present && fs::status(to_fs_path(folder), error).type() == fs::file_type::not_found) {
      state = State::Missing;
      // The folder above is looked up as well, so that the other folders below a missing one
      // (a disk that is not mounted, a project moved away) need no look-up of their own.
      state_of(folder_of(folder));
    }
  }
  folders_.emplace(folder, state);
  return state;
}

}  // namespace reelhaul
