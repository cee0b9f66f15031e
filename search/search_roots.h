#pragma once
#include <string>
#include <vector>

namespace reelhaul {

// One place that the missing-file search can start from.
struct SearchRoot {
  std::string root;   // a drive root such as "C:\" on Windows, a mount point elsewhere
  std::string label;  // the volume label, possibly empty
  bool ticked;        // searched by default: true for fixed local storage
};

// The storage of this computer that may be searched, in listing order. Never throws: when
// something goes wrong it returns what it gathered so far, possibly nothing.
//   Windows: drive letters A to Z; removable, fixed and network drives (only fixed ones ticked).
//   Linux: mounted file systems (see mount_table.h), ordered by mount point.
//   Other systems: the root "/" alone, ticked.
std::vector<SearchRoot> list_search_roots();

}  // namespace reelhaul
