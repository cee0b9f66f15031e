/*
 * Advises Linux to back the whole 2 MiB blocks inside a large buffer with huge pages.
 */
#include "core/huge_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace reelhaul {

void prefer_huge_pages([[maybe_unused]] char* buffer, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
  if (size < 4 * HUGE_PAGE) return;
  const auto start = reinterpret_cast<std::uintptr_t>(buffer);
  // Rounds inwards to stay inside the buffer: start 3 MiB and size 10 MiB give 4 to 12 MiB.
  const std::uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const std::uintptr_t last = (start + size) & ~(HUGE_PAGE - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace reelhaul
