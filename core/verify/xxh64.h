#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace reelhaul {

// XXH64 with seed 0, fed piece by piece: the file hash of a verified collection.
class Xxh64 {
 public:
  Xxh64();
  ~Xxh64();
  Xxh64(Xxh64&&) noexcept;
  Xxh64& operator=(Xxh64&&) noexcept;

  void update(std::string_view bytes);
  // The hash of everything fed so far; more bytes may follow.
  std::uint64_t digest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// XXH64 (seed 0) of one buffer.
std::uint64_t xxh64(std::string_view bytes);

// 16 lowercase hex digits, most significant first: the form of `xxhsum -H64` and of ASC MHL.
std::string xxh64_hex(std::uint64_t hash);

// The inverse of xxh64_hex; also accepts uppercase digits. False for anything else.
bool parse_xxh64_hex(std::string_view text, std::uint64_t& hash);

}  // namespace reelhaul
