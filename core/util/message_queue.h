#pragma once
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace reelhaul {

// A first-in, first-out queue between threads: any thread puts, the owner takes without waiting.
//
// The owner can be told of arrivals instead of looking: the put that finds the queue empty calls
// `on_arrival` (on the putting thread, outside the lock). An owner that then takes everything
// waiting is told again by the next put, so no message waits unseen and an idle owner is never
// woken for nothing.
template <typename T>
class MessageQueue {
 public:
  // Set before any thread puts; empty: nobody is told.
  void notify_with(std::function<void()> on_arrival) { on_arrival_ = std::move(on_arrival); }

  void put(T message) {
    bool was_empty = false;
    {
      std::lock_guard lock(mutex_);
      was_empty = items_.empty();
      items_.push_back(std::move(message));
    }
    if (was_empty && on_arrival_) on_arrival_();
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
  std::function<void()> on_arrival_;
};

}  // namespace reelhaul
