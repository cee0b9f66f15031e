#include "core/scan/multi_match.h"

#include <algorithm>
#include <numeric>

namespace reelhaul {

MultiMatcher::MultiMatcher(std::span<const std::string_view> patterns) {
  // Build the trie from the sorted patterns: each pattern shares its common prefix with the one
  // before it, so nodes come out in preorder and every node's children in rising byte order.
  std::vector<std::uint32_t> order(patterns.size());
  std::iota(order.begin(), order.end(), 0U);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return patterns[a] < patterns[b]; });

  struct Edge {
    std::uint32_t parent;
    unsigned char byte;
  };
  std::vector<Edge> edge_of{{0, 0}};  // per node; the root has none
  std::vector<std::uint32_t>& depth = depth_;
  depth.assign(1, 0);
  pattern_node_.assign(patterns.size(), NONE);
  term_.assign(1, NONE);
  std::vector<std::uint32_t> path{0};
  std::string_view previous;
  for (const std::uint32_t id : order) {
    const std::string_view pattern = patterns[id];
    if (pattern.empty()) continue;
    std::size_t common = 0;
    while (common < previous.size() && common < pattern.size() && previous[common] == pattern[common]) ++common;
    path.resize(common + 1);
    for (std::size_t d = common; d < pattern.size(); ++d) {
      const auto node = static_cast<std::uint32_t>(depth.size());
      edge_of.push_back({path[d], static_cast<unsigned char>(pattern[d])});
      depth.push_back(static_cast<std::uint32_t>(d + 1));
      term_.push_back(NONE);
      path.push_back(node);
    }
    if (term_[path[pattern.size()]] == NONE) term_[path[pattern.size()]] = id;
    pattern_node_[id] = path[pattern.size()];
    const unsigned first = static_cast<unsigned char>(pattern[0]) << 8;
    for (unsigned second = 0; second < 256; ++second) {
      if (pattern.size() == 1 || second == static_cast<unsigned char>(pattern[1])) {
        start_pairs_[first | second] = 1;
      }
    }
    previous = pattern;
  }

  const std::size_t count = depth.size();
  parent_.resize(count);
  for (std::size_t node = 0; node < count; ++node) parent_[node] = edge_of[node].parent;
  child_begin_.assign(count + 1, 0);
  for (std::size_t node = 1; node < count; ++node) ++child_begin_[edge_of[node].parent + 1];
  std::partial_sum(child_begin_.begin(), child_begin_.end(), child_begin_.begin());
  child_byte_.resize(count > 0 ? count - 1 : 0);
  child_node_.resize(child_byte_.size());
  {
    std::vector<std::uint32_t> fill(child_begin_.begin(), child_begin_.end() - 1);
    for (std::size_t node = 1; node < count; ++node) {  // preorder keeps siblings in byte order
      const std::uint32_t slot = fill[edge_of[node].parent]++;
      child_byte_[slot] = edge_of[node].byte;
      child_node_[slot] = static_cast<std::uint32_t>(node);
    }
  }
  for (std::uint32_t slot = child_begin_[0]; slot < child_begin_[1]; ++slot) {
    root_next_[child_byte_[slot]] = child_node_[slot];
  }

  // Fail links breadth first: nodes sorted by depth.
  std::vector<std::uint32_t> by_depth(count);
  std::iota(by_depth.begin(), by_depth.end(), 0U);
  std::stable_sort(by_depth.begin(), by_depth.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return depth[a] < depth[b]; });
  fail_.assign(count, 0);
  longest_.assign(count, 0);
  dict_.assign(count, NONE);
  for (const std::uint32_t node : by_depth) {
    if (node == 0) continue;
    const std::uint32_t parent = edge_of[node].parent;
    if (parent != 0) fail_[node] = step(fail_[parent], edge_of[node].byte);
    const std::uint32_t fail = fail_[node];
    longest_[node] = term_[node] != NONE ? depth[node] : longest_[fail];
    dict_[node] = term_[fail] != NONE ? fail : dict_[fail];
  }
}

std::vector<bool> MultiMatcher::patterns_below(const std::vector<bool>& marked_states) const {
  std::vector<bool> below(marked_states);
  for (std::size_t node = 1; node < below.size(); ++node) {
    if (below[parent_[node]]) below[node] = true;
  }
  std::vector<bool> out(pattern_node_.size(), false);
  for (std::size_t id = 0; id < out.size(); ++id) out[id] = pattern_node_[id] != NONE && below[pattern_node_[id]];
  return out;
}

std::uint32_t MultiMatcher::child(std::uint32_t node, unsigned char byte) const {
  const std::uint32_t begin = child_begin_[node];
  const std::uint32_t end = child_begin_[node + 1];
  if (end - begin <= 8) {
    for (std::uint32_t slot = begin; slot < end; ++slot) {
      if (child_byte_[slot] == byte) return child_node_[slot];
    }
    return NONE;
  }
  const auto first = child_byte_.begin() + begin;
  const auto last = child_byte_.begin() + end;
  const auto found = std::lower_bound(first, last, byte);
  if (found == last || *found != byte) return NONE;
  return child_node_[static_cast<std::size_t>(found - child_byte_.begin())];
}

}  // namespace reelhaul
