/*
 * Wraps xxHash's streaming state and turns hashes into hex text and back. The one-shot function
 * uses the same seed as the stream, so both give the same hash for the same bytes.
 */
#include "core/verify/xxh64.h"

#include <xxhash.h>

#include <new>

namespace reelhaul {

struct Xxh64::State {
  XXH64_state_t* xxh = nullptr;
  ~State() { XXH64_freeState(xxh); }
};

Xxh64::Xxh64() : state_(std::make_unique<State>()) {
  state_->xxh = XXH64_createState();
  if (state_->xxh == nullptr) throw std::bad_alloc();
  XXH64_reset(state_->xxh, 0);
}

// Defaulted here because unique_ptr needs the complete State to delete it. A moved-from object has
// no state and must not be fed or asked for a digest.
Xxh64::~Xxh64() = default;
Xxh64::Xxh64(Xxh64&&) noexcept = default;
Xxh64& Xxh64::operator=(Xxh64&&) noexcept = default;

void Xxh64::update(std::string_view bytes) { XXH64_update(state_->xxh, bytes.data(), bytes.size()); }

std::uint64_t Xxh64::digest() const { return XXH64_digest(state_->xxh); }

std::uint64_t xxh64(std::string_view bytes) { return XXH64(bytes.data(), bytes.size(), 0); }

std::string xxh64_hex(std::uint64_t hash) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text(16, '0');
  // Filled from the right, four bits at a time: 0x2a gives fourteen zeros, then "2a".
  for (int i = 15; i >= 0; --i, hash >>= 4) text[static_cast<std::size_t>(i)] = HEX[hash & 0xF];
  return text;
}

bool parse_xxh64_hex(std::string_view text, std::uint64_t& hash) {
  if (text.size() != 16) return false;
  std::uint64_t value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  // Assigned only after all digits passed, so a failed parse leaves the caller's value alone.
  hash = value;
  return true;
}

}  // namespace reelhaul
