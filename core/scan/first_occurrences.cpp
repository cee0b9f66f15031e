#include "core/scan/first_occurrences.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "core/scan/run_parts.h"
#include "core/scan/text_set.h"

namespace reelhaul {
namespace {

// Fewer texts per thread than this are not worth a thread.
constexpr std::size_t TEXTS_PER_THREAD = 4096;

// The shard of a hash code: its top bits, which the set's slot index (the low bits) leaves alone.
std::size_t shard_of(std::uint64_t hash, std::size_t shards) { return static_cast<std::size_t>((hash >> 40) % shards); }

}  // namespace

std::vector<char> first_occurrences(std::span<const std::string_view> texts, std::size_t threads) {
  std::vector<char> first(texts.size(), 0);
  const std::size_t shards =
      std::clamp<std::size_t>(texts.size() / TEXTS_PER_THREAD, 1, std::max<std::size_t>(threads, 1));
  if (shards == 1) {
    TextSet seen;
    for (std::size_t i = 0; i < texts.size(); ++i) first[i] = seen.insert(texts[i]) ? 1 : 0;
    return first;
  }
  std::vector<std::uint64_t> hashes(texts.size());
  run_parts(shards, [&](std::size_t share) {
    const std::size_t end = texts.size() * (share + 1) / shards;
    for (std::size_t i = texts.size() * share / shards; i < end; ++i) {
      hashes[i] = std::hash<std::string_view>{}(texts[i]);
    }
  });
  // Each shard decides its texts alone: a text and all its repeats share a hash code.
  run_parts(shards, [&](std::size_t shard) {
    TextSet seen;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (shard_of(hashes[i], shards) == shard) first[i] = seen.insert(texts[i], hashes[i]) ? 1 : 0;
    }
  });
  return first;
}

}  // namespace reelhaul
