#pragma once
#include <cstddef>

namespace reelhaul {

// Asks the system for huge pages behind a fresh, still untouched buffer of a few megabytes or more
// (the whole huge pages that lie inside it): on virtual machines faulting such a buffer in page by
// page can cost more than the work done in it. Only a hint; where it is refused or unknown the
// buffer stays as it is.
void prefer_huge_pages(char* buffer, std::size_t size);

// Has the system back buffer[0, size) with memory now, as a first write to each page would, without
// writing to it: a thread of its own can so take the page faults of a buffer that another thread
// is about to fill. Returns false where the system cannot (the pages then come with the writes).
bool populate_pages(char* buffer, std::size_t size);

// The same for the many small allocations to come (records, their texts, sets): asks the memory
// allocator to serve about `size` bytes of them from memory backed by huge pages. Changes the
// allocator's settings for the rest of the process: memory it frees is kept for later use.
// Only a hint; a no-op where the allocator or the system offers no such thing.
void prefer_huge_pages_for_heap(std::size_t size);

}  // namespace reelhaul
