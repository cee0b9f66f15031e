#pragma once
#include <cstddef>
#include <functional>

namespace reelhaul {

// Runs work(0) … work(parts - 1) at once, the last on the calling thread (and any part for which
// no thread can be had); rethrows the first failure once all have ended.
void run_parts(std::size_t parts, const std::function<void(std::size_t)>& work);

}  // namespace reelhaul
