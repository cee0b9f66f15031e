/*
 * Returns an empty set, so this lookup holds back no folder.
 */
#include "search/walk_bounds.h"

namespace reelhaul {

std::unordered_set<std::string> foreign_mount_folders(const std::vector<std::string>&) { return {}; }

}  // namespace reelhaul
