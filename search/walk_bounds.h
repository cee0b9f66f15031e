#pragma once
#include <string>
#include <unordered_set>
#include <vector>

namespace reelhaul {

// The folders below `roots` at which another mounted file system begins, written as the walk
// from those roots writes them. The name search does not enter them, so that a search below
// a root stays on that root's own file system (as a search of a drive letter stays on its
// drive). Read once per search. Empty where the system offers no mount table, and on Windows,
// where the walk leaves every reparse point (mounted folders included) alone anyway.
std::unordered_set<std::string> foreign_mount_folders(const std::vector<std::string>& roots);

}  // namespace reelhaul
