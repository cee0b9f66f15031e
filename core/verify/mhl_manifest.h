#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reelhaul {

// How a hash relates to what earlier generations recorded for the same path.
enum class HashAction {
  original,  // recorded for the first time (or for data this generation wrote)
  verified,  // equal to the hash an earlier generation recorded
  failed,    // different from it
};

std::string_view hash_action_text(HashAction action);

// One file of a manifest.
struct MhlHashEntry {
  std::string path;  // relative to the managed folder, "/" between parts; xml_can_carry
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // last modification (core/verify/xs_datetime.h), written to the nanosecond
  std::uint64_t xxh64 = 0;
  HashAction action = HashAction::original;
  std::int64_t hashed_ns = 0;  // when the hash was taken
};

struct MhlCreator {
  std::int64_t created_ns = 0;
  std::string host_name;
};

// An ASC MHL v2 manifest (`hashlist`) of a transfer: creator info with this program as the tool,
// process "transfer", and one `hash` per entry, in the order given. Throws ReelhaulError for a
// path that XML cannot carry (callers leave such files out).
std::string build_mhl_manifest(const MhlCreator& creator, std::span<const MhlHashEntry> entries);

// What a manifest, ours or another tool's, recorded for one path.
struct MhlRecordedHash {
  std::string path;
  std::optional<std::uint64_t> size;
  std::optional<std::int64_t> modified_ns;
  std::optional<std::uint64_t> xxh64;
};

// The `hash` entries of a manifest's text, in document order. Throws ReelhaulError (the parser's
// description) when the text is not a well-formed `hashlist`.
std::vector<MhlRecordedHash> read_mhl_hashes(std::string_view xml);

}  // namespace reelhaul
