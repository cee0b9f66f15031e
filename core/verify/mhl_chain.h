#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reelhaul {

// One generation of a managed folder, as the chain file lists it.
struct MhlChainEntry {
  std::uint64_t sequence = 0;
  std::string path;  // the manifest's name inside the ascmhl folder
  std::string c4;    // C4 id of the manifest file's bytes
};

// The chain file (`ascmhldirectory`) listing the entries in the order given.
std::string build_mhl_chain(std::span<const MhlChainEntry> entries);

// The entries of a chain file's text, in document order. Throws ReelhaulError (the parser's
// description) when the text is not a well-formed `ascmhldirectory`.
std::vector<MhlChainEntry> read_mhl_chain(std::string_view xml);

}  // namespace reelhaul
