#pragma once
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace reelhaul {

// Tells first occurrences from repeats: true at the first occurrence of each distinct text of
// `texts`, false at every later one. With several threads the texts are hashed in shares and then
// split by hash code into as many shards, each worked through in order by one thread with a set
// of its own; the answer is the same for any number of threads. Below a few thousand texts it all
// runs on the calling thread.
std::vector<char> first_occurrences(std::span<const std::string_view> texts, std::size_t threads);

}  // namespace reelhaul
