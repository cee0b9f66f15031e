#pragma once
#include <cstddef>

namespace reelhaul {

// Asks the system for huge pages behind a fresh, still untouched buffer of a few hundred
// megabytes: on virtual machines faulting such a buffer in page by page can cost more than the
// work done in it. Only a hint; where it is refused or unknown the buffer stays as it is.
void prefer_huge_pages(char* buffer, std::size_t size);

}  // namespace reelhaul
