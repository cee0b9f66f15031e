#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace reelhaul {

// Finds many byte strings in a text in one pass (Aho-Corasick), in time proportional to the text
// plus the matches reported. Child links are kept sparse, so the automaton's size follows the
// total length of the patterns; the root has a full table, over which the scan skips quickly.
class MultiMatcher {
 public:
  static constexpr std::uint32_t NONE = 0xFFFFFFFF;

  // Pattern ids are positions in `patterns`; empty patterns are ignored, and of equal patterns
  // the first one's id is reported.
  explicit MultiMatcher(std::span<const std::string_view> patterns);

  // Calls on_match(end, length, state) for every position where a pattern ends (end is exclusive),
  // with the length of the longest pattern ending there (shorter ones ending there lie inside it)
  // and the automaton's state, from which for_each_pattern_of lists all of them.
  template <class OnMatch>
  void for_each_longest(std::string_view text, OnMatch&& on_match) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::uint32_t state = 0;
    std::size_t i = 0;
    while (i < size) {
      if (state == 0) {
        // At the root only a position whose first two bytes begin some pattern matters.
        i = next_start(bytes, i, size);
        state = root_next_[bytes[i]];
      } else if (const std::size_t along = nodes_[state].chain > 1 ? follow_chain(state, bytes + i, size - i) : 0) {
        // Most of a path's bytes lie on a chain of single children: followed in one compare.
        state += static_cast<std::uint32_t>(along);
        i += along;
        if (nodes_[state].longest != 0) on_match(i, static_cast<std::size_t>(nodes_[state].longest), state);
        continue;
      } else {
        state = step(state, bytes[i]);
      }
      ++i;
      if (nodes_[state].longest != 0) on_match(i, static_cast<std::size_t>(nodes_[state].longest), state);
    }
  }

  // Calls on_pattern(pattern_id) for every pattern that ends where the scan was in `state`.
  template <class OnPattern>
  void for_each_pattern_of(std::uint32_t state, OnPattern&& on_pattern) const {
    for (std::uint32_t node = term_[state] != NONE ? state : dict_[state]; node != NONE; node = dict_[node]) {
      on_pattern(term_[node]);
    }
  }

  // The state after scanning the whole text: the node of the longest suffix of the text that
  // begins some pattern (0, the root, when none does).
  std::uint32_t state_after(std::string_view text) const {
    std::uint32_t state = 0;
    for (const char c : text) state = step(state, static_cast<unsigned char>(c));
    return state;
  }

  // The node of the next shorter suffix that begins a pattern (0 after the root's children).
  std::uint32_t shorter(std::uint32_t state) const { return nodes_[state].fail; }

  // The length of the state's text.
  std::size_t depth(std::uint32_t state) const { return depth_[state]; }

  std::size_t state_count() const { return depth_.size(); }

  // Per pattern id: whether the pattern begins with the text of a marked state.
  std::vector<bool> patterns_below(const std::vector<bool>& marked_states) const;

  // Calls on_match(end, pattern_id) for every occurrence of every pattern.
  template <class OnMatch>
  void for_each_match(std::string_view text, OnMatch&& on_match) const {
    for_each_longest(text, [&](std::size_t end, std::size_t, std::uint32_t state) {
      for_each_pattern_of(state, [&](std::uint32_t id) { on_match(end, id); });
    });
  }

 private:
  bool starts_pattern(unsigned char first, unsigned char second) const {
    return start_pairs_[(unsigned{first} << 8) | second] != 0;
  }
  // The first position from `i` (below size - 1) whose two bytes begin some pattern, else size - 1.
  std::size_t next_start(const unsigned char* bytes, std::size_t i, std::size_t size) const;
  // How many of the `size` bytes at `text` the chain from `state` takes (at most nodes_[state].chain).
  std::size_t follow_chain(std::uint32_t state, const unsigned char* text, std::size_t size) const;
  std::uint32_t child(std::uint32_t node, unsigned char byte) const;
  std::uint32_t step(std::uint32_t state, unsigned char byte) const {
    for (;;) {
      if (state == 0) return root_next_[byte];
      const std::uint32_t next = child(state, byte);
      if (next != NONE) return next;
      state = nodes_[state].fail;
    }
  }

  std::vector<unsigned char> start_pairs_ = std::vector<unsigned char>(65536);  // pairs that begin a pattern
  std::array<std::uint32_t, 256> root_next_{};                                  // 0: stay at the root
  // What a scan reads of a node, side by side. Its children are child_byte_ and child_node_ from
  // child_begin to the next node's child_begin (one node more than states holds the end).
  struct Node {
    std::uint32_t child_begin = 0;
    std::uint32_t fail = 0;
    std::uint32_t longest = 0;  // length of the longest pattern that ends the node's text
    // How many steps lead on through single children (node n's only child is n + 1, its byte the
    // next in child_byte_) past nodes where no pattern ends.
    std::uint32_t chain = 0;
  };
  std::vector<Node> nodes_;
  std::vector<unsigned char> child_byte_;  // sorted within each node
  std::vector<std::uint32_t> child_node_;
  std::vector<std::uint32_t> term_;  // pattern id ending exactly here, or NONE
  std::vector<std::uint32_t> dict_;  // nearest node on the fail chain with a pattern, or NONE
  std::vector<std::uint32_t> depth_;
  std::vector<std::uint32_t> parent_;        // nodes are numbered in preorder: a parent comes first
  std::vector<std::uint32_t> pattern_node_;  // per pattern id: its node (NONE for an empty one)
  // The distinct first and second bytes of the patterns, when few enough to be looked for 16 bytes
  // at a time (empty otherwise; no second bytes when a pattern is one byte long).
  std::vector<unsigned char> first_bytes_;
  std::vector<unsigned char> second_bytes_;
};

}  // namespace reelhaul
