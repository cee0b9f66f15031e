#pragma once
#include <atomic>

namespace reelhaul {

// A thread-safe one-way flag: once set it stays set. A new one for every copy run and search.
class CancelFlag {
 public:
  void set() noexcept { flag_.store(true, std::memory_order_release); }
  bool is_set() const noexcept { return flag_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> flag_{false};
};

}  // namespace reelhaul
