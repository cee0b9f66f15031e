#include "core/scan/first_occurrences.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace reelhaul {
namespace {

// Any number of threads tells the same first occurrences as a plain set walked in order.
TEST(FirstOccurrences, EveryThreadCountFindsWhatOneSetInOrderFinds) {
  std::mt19937_64 rng(3);
  for (const std::size_t count : {0, 1, 5000, 60000}) {
    SCOPED_TRACE(count);
    std::vector<std::string> storage;
    const std::size_t distinct = count / 7 + 1;
    for (std::size_t i = 0; i < count; ++i) {
      // Texts of every length from empty on, many of them repeats, some of one another's prefix.
      const std::size_t pick = std::uniform_int_distribution<std::size_t>(0, distinct - 1)(rng);
      storage.push_back(std::string(pick % 13, 'x') + std::to_string(pick));
      if (pick % 97 == 0) storage.back().clear();
    }
    const std::vector<std::string_view> texts(storage.begin(), storage.end());
    std::vector<char> expected;
    std::unordered_set<std::string_view> seen;
    for (const std::string_view text : texts) expected.push_back(seen.insert(text).second ? 1 : 0);
    for (const std::size_t threads : {1, 2, 3, 4, 16}) {
      SCOPED_TRACE(threads);
      EXPECT_EQ(first_occurrences(texts, threads), expected);
    }
  }
}

}  // namespace
}  // namespace reelhaul
