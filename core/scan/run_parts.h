#pragma once
#include <cstddef>
#include <functional>

namespace reelhaul {

// Runs work(0) … work(parts - 1) at once, the last on the calling thread (and any part for which
// no thread can be had); rethrows the first failure once all have ended.
void run_parts(std::size_t parts, const std::function<void(std::size_t)>& work);

// Calls work(i) for every i below `count`: in `threads` shares of consecutive indexes at once, or
// in fewer where a share would hold under `min_share` indexes (all on the calling thread below).
void for_each_in_shares(std::size_t count, std::size_t threads, std::size_t min_share,
                        const std::function<void(std::size_t)>& work);

// How many threads the scan spreads a large piece of work over.
std::size_t scan_threads();

}  // namespace reelhaul
