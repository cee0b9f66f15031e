#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace reelhaul {

// A set of texts for telling first occurrences from repeats. The texts are copied into a few
// large blocks and found through an open-addressing table of their hash codes, so a lookup reads
// one slot and, where the hash codes agree, one text in those compact blocks (rather than a node
// and a text somewhere in a project of hundreds of megabytes). Each call hashes its text once; a
// stored text is never hashed or moved again.
class TextSet {
 public:
  // Adds `text` unless the set holds it already; true when it was added.
  bool insert(std::string_view text);
  // The same with the text's hash code given: std::hash<std::string_view> of it.
  bool insert(std::string_view text, std::uint64_t hash);

  std::size_t size() const { return count_; }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    const char* data = nullptr;  // nullptr: a free slot
    std::size_t length = 0;
  };

  const char* store(std::string_view text);
  void grow();

  std::vector<Slot> slots_;  // a power of two in size, at most half full
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_size_ = 0;  // of the last block
  std::size_t block_used_ = 0;
  std::size_t count_ = 0;
};

}  // namespace reelhaul
