#include "core/scan/text_set.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace reelhaul {
namespace {

constexpr std::size_t BLOCK_SIZE = std::size_t{1} << 18;

}  // namespace

bool TextSet::insert(std::string_view text) { return insert(text, std::hash<std::string_view>{}(text)); }

bool TextSet::insert(std::string_view text, std::uint64_t hash) {
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.data == nullptr) {
      slot = {hash, store(text), text.size()};
      ++count_;
      return true;
    }
    if (slot.hash == hash && slot.length == text.size() && std::memcmp(slot.data, text.data(), text.size()) == 0) {
      return false;
    }
  }
}

// A copy of `text` that stays where it is for the life of the set (never a null pointer).
const char* TextSet::store(std::string_view text) {
  if (blocks_.empty() || text.size() > block_size_ - block_used_) {
    // A text longer than a block gets a block of its own; the rest of the last one stays unused.
    block_size_ = std::max(BLOCK_SIZE, text.size() + 1);
    blocks_.push_back(std::unique_ptr<char[]>(new char[block_size_]));
    block_used_ = 0;
  }
  char* const at = blocks_.back().get() + block_used_;
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  block_used_ += text.size();
  return at;
}

void TextSet::grow() {
  std::vector<Slot> old(slots_.empty() ? 1024 : slots_.size() * 2);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.data == nullptr) continue;
    std::size_t i = static_cast<std::size_t>(slot.hash) & mask;
    while (slots_[i].data != nullptr) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

}  // namespace reelhaul
