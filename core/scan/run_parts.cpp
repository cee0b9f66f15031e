/*
 * Spreads work over threads in two ways: a fixed number of parts run at once, and a queue whose
 * threads already serve it while it is being filled. Both catch what a piece throws on its own
 * thread and rethrow one failure only after joining. Once the queue's wait() sets the closing
 * flag, its threads drain what is left and end, so every add() must come before it.
 */
#include "core/scan/run_parts.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace reelhaul {
namespace {

constexpr std::size_t MAX_SCAN_THREADS = 8;

}  // namespace

void run_parts(std::size_t parts, const std::function<void(std::size_t)>& work) {
  // One slot per part, so threads store failures without a lock; the lowest-numbered failed part
  // is rethrown, not the earliest in time.
  std::vector<std::exception_ptr> failures(parts);
  {
    // Leaving this block joins the helpers, which must happen before `failures` is read.
    std::vector<std::jthread> helpers;
    for (std::size_t part = 0; part < parts; ++part) {
      const auto run = [&, part] {
        try {
          work(part);
        } catch (...) {
          failures[part] = std::current_exception();
        }
      };
      if (part + 1 == parts) {
        run();
        continue;
      }
      try {
        helpers.emplace_back(run);
      } catch (const std::system_error&) {
        run();
      }
    }
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

void for_each_in_shares(std::size_t count, std::size_t threads, std::size_t min_share,
                        const std::function<void(std::size_t)>& work) {
  // With count 10, threads 4 and min_share 3 this gives 3 shares, with bounds 0, 3, 6 and 10.
  const std::size_t shares =
      std::clamp<std::size_t>(count / std::max<std::size_t>(min_share, 1), 1, std::max<std::size_t>(threads, 1));
  run_parts(shares, [&](std::size_t share) {
    const std::size_t end = count * (share + 1) / shares;
    for (std::size_t i = count * share / shares; i < end; ++i) work(i);
  });
}

WorkQueue::WorkQueue(std::size_t threads) {
  for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
    try {
      threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      // Fewer threads still serve the queue; with none, no piece would ever run.
      if (!threads_.empty()) break;
      throw;
    }
  }
}

WorkQueue::~WorkQueue() {
  try {
    wait();
  } catch (...) {
    // a failure nobody waited for has no one to hear of it
  }
}

void WorkQueue::add(std::function<void()> work) {
  const std::lock_guard lock(mutex_);
  waiting_.push_back(std::move(work));
  changed_.notify_one();
}

void WorkQueue::wait() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  // Clearing the failure keeps the destructor's second wait() from throwing it again.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void WorkQueue::serve() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
      // Reached with nothing waiting only when closing.
      if (waiting_.empty()) return;
      work = std::move(waiting_.front());
      waiting_.pop_front();
    }
    try {
      work();
    } catch (...) {
      const std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
  }
}

std::size_t scan_threads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MAX_SCAN_THREADS); }

}  // namespace reelhaul
