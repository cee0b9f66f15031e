#include "core/util/message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace reelhaul {
namespace {

TEST(MessageQueue, TellsOfAnArrivalOnlyWhenTheQueueWasEmpty) {
  MessageQueue<int> queue;
  int told = 0;
  queue.notify_with([&] { ++told; });
  queue.put(1);
  queue.put(2);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(queue.try_take(), 1);
  queue.put(3);  // not empty yet: the owner has still to take 2
  EXPECT_EQ(told, 1);
  EXPECT_EQ(queue.take_all(), (std::deque<int>{2, 3}));
  queue.put(4);
  EXPECT_EQ(told, 2);
}

// An owner that takes everything each time it is told never leaves a message behind, however the
// puts of another thread interleave with its takes.
TEST(MessageQueue, AnOwnerThatDrainsWhenToldSeesEveryMessage) {
  MessageQueue<int> queue;
  std::atomic<int> pending{0};  // arrivals told but not yet handled
  queue.notify_with([&] { ++pending; });
  constexpr int COUNT = 100000;
  std::thread producer([&] {
    for (int i = 0; i < COUNT; ++i) queue.put(i);
  });
  std::vector<int> seen;
  while (static_cast<int>(seen.size()) < COUNT) {
    if (pending.load() == 0) {
      std::this_thread::yield();
      continue;
    }
    --pending;
    for (const int message : queue.take_all()) seen.push_back(message);
  }
  producer.join();
  for (int i = 0; i < COUNT; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
  for (const int message : queue.take_all()) seen.push_back(message);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(COUNT));
}

}  // namespace
}  // namespace reelhaul
