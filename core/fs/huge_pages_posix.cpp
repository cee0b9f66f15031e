#include "core/fs/huge_pages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace reelhaul {
namespace {

[[maybe_unused]] constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;

// Marks the whole huge pages inside the buffer.
void advise_huge_pages([[maybe_unused]] char* buffer, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const auto start = reinterpret_cast<std::uintptr_t>(buffer);
  const std::uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const std::uintptr_t last = (start + size) & ~(HUGE_PAGE - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace

void prefer_huge_pages(char* buffer, std::size_t size) {
  if (size < 2 * HUGE_PAGE) return;
  advise_huge_pages(buffer, size);
}

bool populate_pages([[maybe_unused]] char* buffer, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  // Only the whole pages inside the buffer.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(buffer);
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t last = (start + size) & ~(page - 1);
  if (last <= first) return true;
  return madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) == 0;
#else
  return false;
#endif
}

void prefer_huge_pages_for_heap([[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  // glibc takes an allocation from its heap when it is below the mmap threshold, which may be
  // set to at most 32 MiB.
  size = std::min<std::size_t>(size, (std::size_t{32} << 20) - 2 * HUGE_PAGE);
  if (size < 2 * HUGE_PAGE) return;
  // From now on allocations of up to `size` come from the heap, and memory freed at its top is
  // kept there instead of being given back, so that the block marked below is what the next
  // allocations use (and a freed one is used again).
  if (mallopt(M_MMAP_THRESHOLD, static_cast<int>(size + HUGE_PAGE)) == 0) return;
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(size + 2 * HUGE_PAGE));
  char* const block = static_cast<char*>(std::malloc(size));
  if (block == nullptr) return;
  advise_huge_pages(block, size);
  std::free(block);
#endif
}

}  // namespace reelhaul
