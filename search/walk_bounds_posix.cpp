/*
 * Collects the mount points below the given roots by reading the mount table once and matching it
 * against each root's resolved path; a table that cannot be opened gives an empty set.
 */
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "search/mount_table.h"
#include "search/walk_bounds.h"

namespace reelhaul {

std::unordered_set<std::string> foreign_mount_folders(const std::vector<std::string>& roots) {
  std::unordered_set<std::string> folders;
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  if (!in) return folders;
  std::ostringstream text;
  text << in.rdbuf();
  const std::vector<detail::MountEntry> mounts = detail::parse_mountinfo(text.str());
  for (const std::string& root : roots) {
    char resolved[PATH_MAX];
    // A root that cannot be resolved is skipped and the others still count.
    if (root.empty() || realpath(root.c_str(), resolved) == nullptr) continue;
    for (std::string& folder : detail::mount_points_below(root, resolved, mounts)) folders.insert(std::move(folder));
  }
  return folders;
}

}  // namespace reelhaul
