#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/collect/copy_file.h"
#include "core/verify/mhl_chain.h"
#include "core/verify/mhl_manifest.h"

// The ASC MHL layout of a managed folder (here: a collection's destination): ascmhl/ at its root
// holds the numbered manifests and the chain file that lists them.
namespace reelhaul {

inline constexpr std::string_view MHL_FOLDER_NAME = "ascmhl";
inline constexpr std::string_view MHL_CHAIN_FILE_NAME = "ascmhl_chain.xml";

// "NNNN_<folder>_<YYYY-MM-DD>_<HHMMSS>Z.mhl": the generation with at least four digits, the
// managed folder's name (characters XML cannot carry replaced by "_", cut to a length that keeps
// the whole name short), and the UTC time of the instant `start_ns` (core/verify/xs_datetime.h).
std::string mhl_manifest_name(std::uint64_t generation, std::string_view folder_name, std::int64_t start_ns);

// What the earlier generations of a managed folder recorded.
struct MhlHistory {
  // The chain's entries, then manifests in ascmhl/ that the chain misses (a run stopped between
  // the manifest and the chain), in sequence order.
  std::vector<MhlChainEntry> generations;
  std::uint64_t next_generation = 1;
  // By path: the record of the latest generation that holds an xxh64 for it.
  std::unordered_map<std::string, MhlRecordedHash> latest;
};

// Reads the ascmhl folder of `managed_folder`; none there gives an empty history. Throws
// ReelhaulError naming a chain or manifest that cannot be read, so that nothing is written over it.
MhlHistory read_mhl_history(const std::string& managed_folder);

// Writes the manifest `name` with the text `manifest` into the ascmhl folder and then the chain
// with the new generation appended, each under a temporary name that is then renamed, and adds
// the generation to `history`. Never replaces an existing manifest. Returns the manifest's path.
std::string write_mhl_generation(const std::string& managed_folder, MhlHistory& history, const std::string& name,
                                 std::string_view manifest, const CopyIo& io = system_copy_io());

}  // namespace reelhaul
