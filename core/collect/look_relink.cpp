#include "core/collect/look_relink.h"

#include "core/scan/look_value.h"
#include "core/util/base64.h"
#include "core/verify/xxh64.h"

namespace reelhaul {
namespace {

constexpr std::size_t LENGTH_BIAS = 12;

std::string hash_attribute(std::string_view hash) { return "BinaryHash=\"" + std::string(hash) + "\""; }

std::string hex8(std::uint64_t value) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = HEX[value & 15];
    value >>= 4;
  }
  return out;
}

}  // namespace

std::string derived_binary_hash(std::string_view value) {
  const std::string first = xxh64_hex(xxh64(value));
  const std::string second = xxh64_hex(xxh64(first + std::string(value)));
  const std::string digits = first + second.substr(0, 8);  // 24
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
         "-" + digits.substr(20, 4) + hex8(value.size() + LENGTH_BIAS);
}

std::optional<LookRewrite> look_rewrite(const EncodedPath& value, std::string_view dest) {
  if (!value.rewritable) return std::nullopt;
  const std::optional<std::string> bytes = look_value_of_path(dest);
  if (!bytes) return std::nullopt;
  // The value stands right after its start tag, whose last attribute is its BinaryHash
  // (look_value_is_rewritable, look_value_stands_as_written): matched together, no other value
  // that merely begins with the same bytes can be taken for it.
  const std::string old_hash = hash_attribute(value.binary_hash);
  const std::string new_hash = hash_attribute(derived_binary_hash(*bytes));
  return LookRewrite{old_hash + ">" + value.base64, new_hash + ">" + base64_encode(*bytes), old_hash, new_hash};
}

}  // namespace reelhaul
