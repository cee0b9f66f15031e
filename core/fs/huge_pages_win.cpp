#include "core/fs/huge_pages.h"

namespace reelhaul {

// Large pages on Windows need a privilege most users lack; the hint is not worth it there.
void prefer_huge_pages(char*, std::size_t) {}

bool populate_pages(char*, std::size_t) { return false; }

void prefer_huge_pages_for_heap(std::size_t) {}

}  // namespace reelhaul
