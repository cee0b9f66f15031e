#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace reelhaul {

// Runs work(0) … work(parts - 1) at once, the last on the calling thread (and any part for which
// no thread can be had); rethrows the first failure once all have ended.
void run_parts(std::size_t parts, const std::function<void(std::size_t)>& work);

// Calls work(i) for every i below `count`: in `threads` shares of consecutive indexes at once, or
// in fewer where a share would hold under `min_share` indexes (all on the calling thread below).
void for_each_in_shares(std::size_t count, std::size_t threads, std::size_t min_share,
                        const std::function<void(std::size_t)>& work);

// Work handed over while it is still being found: `threads` threads take each piece in the order
// given, as soon as one is free. wait() (or the destructor) lets every piece given run to its end,
// and wait() rethrows the first failure among them.
class WorkQueue {
 public:
  explicit WorkQueue(std::size_t threads);
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  void add(std::function<void()> work);
  void wait();

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> waiting_;  // guarded by mutex_
  bool closing_ = false;                       // guarded by mutex_
  std::exception_ptr failure_;                 // guarded by mutex_
  std::vector<std::thread> threads_;
};

// How many threads the scan spreads a large piece of work over.
std::size_t scan_threads();

}  // namespace reelhaul
