#include "core/scan/multi_match.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstring>
#include <numeric>

#include "core/scan/byte_block.h"

namespace reelhaul {
namespace {

// The skip over text that begins no pattern looks at 16 bytes at a time (core/scan/byte_block.h),
// as core/scan/match_prefilter does.

// Beyond this many distinct bytes a test per byte costs more than the table it stands for.
constexpr std::size_t MAX_FILTER_BYTES = 8;

// Whether each byte of `v` is one of the N bytes spread over `splats`.
template <std::size_t N>
ByteBlock among(ByteBlock v, const ByteBlock* splats) {
  ByteBlock found = v == splats[0];
  for (std::size_t k = 1; k < N; ++k) found |= v == splats[k];
  return found;
}

// Passes over the blocks from `i` on in which no byte is one of the NF first bytes with one of the
// NS second bytes after it (0: any byte); returns where the first other block begins, or where
// fewer than a block and one byte are left. The sets are repeated up to their size.
template <std::size_t NF, std::size_t NS>
std::size_t skip_blocks(const unsigned char* bytes, std::size_t i, std::size_t size, const unsigned char* firsts,
                        std::size_t first_count, const unsigned char* seconds, std::size_t second_count) {
  ByteBlock first_splats[NF > 0 ? NF : 1];
  ByteBlock second_splats[NS > 0 ? NS : 1];
  for (std::size_t k = 0; k < NF; ++k) first_splats[k] = ByteBlock{} + firsts[std::min(k, first_count - 1)];
  for (std::size_t k = 0; k < NS; ++k) second_splats[k] = ByteBlock{} + seconds[std::min(k, second_count - 1)];
  for (; i + BYTE_BLOCK < size; i += BYTE_BLOCK) {
    ByteBlock found = ~ByteBlock{};
    if constexpr (NF > 0) found &= among<NF>(load_block(bytes + i), first_splats);
    if constexpr (NS > 0) found &= among<NS>(load_block(bytes + i + 1), second_splats);
    if (any_set(found)) break;
  }
  return i;
}

using SkipBlocks = std::size_t (*)(const unsigned char*, std::size_t, std::size_t, const unsigned char*, std::size_t,
                                   const unsigned char*, std::size_t);

// The set sizes round up to 1, 2, 4 or 8 (0: not looked at).
template <std::size_t NF>
SkipBlocks skip_with_seconds(std::size_t seconds) {
  if (seconds == 0) return skip_blocks<NF, 0>;
  if (seconds == 1) return skip_blocks<NF, 1>;
  if (seconds == 2) return skip_blocks<NF, 2>;
  if (seconds <= 4) return skip_blocks<NF, 4>;
  return skip_blocks<NF, 8>;
}

SkipBlocks skip_for(std::size_t firsts, std::size_t seconds) {
  if (firsts == 0) return seconds == 0 ? nullptr : skip_with_seconds<0>(seconds);
  if (firsts == 1) return skip_with_seconds<1>(seconds);
  if (firsts == 2) return skip_with_seconds<2>(seconds);
  if (firsts <= 4) return skip_with_seconds<4>(seconds);
  return skip_with_seconds<8>(seconds);
}

std::vector<unsigned char> listed(const std::bitset<256>& set) {
  std::vector<unsigned char> out;
  if (set.count() > MAX_FILTER_BYTES) return out;
  for (unsigned c = 0; c < 256; ++c) {
    if (set.test(c)) out.push_back(static_cast<unsigned char>(c));
  }
  return out;
}

}  // namespace

MultiMatcher::MultiMatcher(std::span<const std::string_view> patterns) {
  // Build the trie from the sorted patterns: each pattern shares its common prefix with the one
  // before it, so nodes come out in preorder and every node's children in rising byte order.
  struct Sorted {
    std::string_view pattern;
    std::uint32_t id;
    bool operator<(const Sorted& other) const {
      const int order = pattern.compare(other.pattern);
      return order < 0 || (order == 0 && id < other.id);
    }
  };
  std::vector<Sorted> order(patterns.size());
  std::size_t total = 0;
  for (std::size_t id = 0; id < patterns.size(); ++id) {
    order[id] = {patterns[id], static_cast<std::uint32_t>(id)};
    total += patterns[id].size();
  }
  std::sort(order.begin(), order.end());

  struct Edge {
    std::uint32_t parent;
    unsigned char byte;
  };
  std::vector<Edge> edge_of{{0, 0}};  // per node; the root has none
  std::vector<std::uint32_t>& depth = depth_;
  depth.assign(1, 0);
  pattern_node_.assign(patterns.size(), NONE);
  term_.assign(1, NONE);
  edge_of.reserve(total + 1);  // at most a node per byte
  depth.reserve(total + 1);
  term_.reserve(total + 1);
  std::vector<std::uint32_t> path{0};
  std::string_view previous;
  std::bitset<256> firsts;
  std::bitset<256> seconds;
  bool one_byte = false;
  for (const auto& [pattern, id] : order) {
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
    const unsigned first = static_cast<unsigned char>(pattern[0]);
    firsts.set(first);
    if (pattern.size() == 1) {
      std::fill_n(start_pairs_.begin() + (first << 8), 256, 1);
      one_byte = true;
    } else {
      const auto second = static_cast<unsigned char>(pattern[1]);
      start_pairs_[(first << 8) | second] = 1;
      seconds.set(second);
    }
    previous = pattern;
  }

  first_bytes_ = listed(firsts);
  if (!one_byte) second_bytes_ = listed(seconds);

  const std::size_t count = depth.size();
  parent_.resize(count);
  for (std::size_t node = 0; node < count; ++node) parent_[node] = edge_of[node].parent;
  nodes_.assign(count + 1, Node{});
  for (std::size_t node = 1; node < count; ++node) ++nodes_[edge_of[node].parent + 1].child_begin;
  for (std::size_t node = 0; node < count; ++node) nodes_[node + 1].child_begin += nodes_[node].child_begin;
  child_byte_.resize(count > 0 ? count - 1 : 0);
  child_node_.resize(child_byte_.size());
  {
    std::vector<std::uint32_t> fill(count);
    for (std::size_t node = 0; node < count; ++node) fill[node] = nodes_[node].child_begin;
    for (std::size_t node = 1; node < count; ++node) {  // preorder keeps siblings in byte order
      const std::uint32_t slot = fill[edge_of[node].parent]++;
      child_byte_[slot] = edge_of[node].byte;
      child_node_[slot] = static_cast<std::uint32_t>(node);
    }
  }
  for (std::uint32_t slot = nodes_[0].child_begin; slot < nodes_[1].child_begin; ++slot) {
    root_next_[child_byte_[slot]] = child_node_[slot];
  }

  // Fail links breadth first: nodes sorted by depth (counted out, in node order within a depth).
  std::vector<std::uint32_t> by_depth(count);
  {
    std::vector<std::uint32_t> depth_begin(*std::max_element(depth.begin(), depth.end()) + 2, 0);
    for (const std::uint32_t d : depth) ++depth_begin[d + 1];
    std::partial_sum(depth_begin.begin(), depth_begin.end(), depth_begin.begin());
    for (std::size_t node = 0; node < count; ++node)
      by_depth[depth_begin[depth[node]]++] = static_cast<std::uint32_t>(node);
  }
  dict_.assign(count, NONE);
  for (const std::uint32_t node : by_depth) {
    if (node == 0) continue;
    const std::uint32_t parent = edge_of[node].parent;
    if (parent != 0) nodes_[node].fail = step(nodes_[parent].fail, edge_of[node].byte);
    const std::uint32_t fail = nodes_[node].fail;
    nodes_[node].longest = term_[node] != NONE ? depth[node] : nodes_[fail].longest;
    dict_[node] = term_[fail] != NONE ? fail : dict_[fail];
  }

  // Nodes are numbered in preorder: a node's first child is the node after it.
  for (std::size_t node = count; node-- > 1;) {
    if (nodes_[node + 1].child_begin - nodes_[node].child_begin != 1) continue;
    const std::size_t next = node + 1;
    nodes_[node].chain = 1 + (nodes_[next].longest == 0 ? nodes_[next].chain : 0);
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

std::size_t MultiMatcher::next_start(const unsigned char* bytes, std::size_t i, std::size_t size) const {
  // Blocks in which no byte could begin a pattern, or none be its second, are passed over whole.
  const SkipBlocks skip = skip_for(first_bytes_.size(), second_bytes_.size());
  for (;;) {
    if (skip != nullptr) {
      i = skip(bytes, i, size, first_bytes_.data(), first_bytes_.size(), second_bytes_.data(), second_bytes_.size());
    }
    const std::size_t stop = std::min(size - 1, i + BYTE_BLOCK);
    for (; i < stop; ++i) {
      if (starts_pattern(bytes[i], bytes[i + 1])) return i;
    }
    if (i + 1 >= size) return size - 1;
  }
}

std::size_t MultiMatcher::follow_chain(std::uint32_t state, const unsigned char* text, std::size_t size) const {
  const unsigned char* chain = child_byte_.data() + nodes_[state].child_begin;
  const std::size_t length = std::min<std::size_t>(nodes_[state].chain, size);
  std::size_t same = 0;
  for (; same + 8 <= length; same += 8) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, text + same, 8);
    std::memcpy(&b, chain + same, 8);
    if (a != b) {
      if constexpr (std::endian::native == std::endian::little) return same + std::countr_zero(a ^ b) / 8;
      break;
    }
  }
  while (same < length && text[same] == chain[same]) ++same;
  return same;
}

std::uint32_t MultiMatcher::child(std::uint32_t node, unsigned char byte) const {
  const std::uint32_t begin = nodes_[node].child_begin;
  const std::uint32_t end = nodes_[node + 1].child_begin;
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
