#pragma once
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace reelhaul {

// A first-in, first-out queue between threads: any thread puts, the owner takes without waiting.
template <typename T>
class MessageQueue {
 public:
  void put(T message) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(message));
  }

  std::optional<T> try_take() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    T message = std::move(items_.front());
    items_.pop_front();
    return message;
  }

  // Everything waiting, in arrival order, taken under one lock.
  std::deque<T> take_all() {
    std::lock_guard lock(mutex_);
    return std::exchange(items_, {});
  }

 private:
  std::mutex mutex_;
  std::deque<T> items_;
};

}  // namespace reelhaul
