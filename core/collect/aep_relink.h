#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/collect/copy_file.h"

namespace reelhaul {

// The relative form of a footage path in an alias (core/scan/aep_project.h, AepAlias).
struct AepAscend {
  std::uint32_t base = 0;
  std::uint32_t target = 0;
  bool operator==(const AepAscend&) const = default;
};

// A footage path to write into the relinked copy of an .aep: the alas chunk (its offset in the
// source, core/scan/aep_project.h), the path its "fullpath" is to name and, where set, the
// relative form to give its ascend counts (an alias without them keeps having none).
struct AepRelink {
  std::uint64_t alias_offset = 0;
  std::string path;
  std::optional<AepAscend> ascend;
};

// The ascend counts of `footage` seen from an .aep at `aep` (local paths): the components of
// each below the deepest folder they share, names counted; 0 and 0 when they share none.
AepAscend aep_ascend_counts(std::string_view aep, std::string_view footage);

// The path as a JSON string, quotes included: `"` and `\` escaped, control characters as \u00XX,
// everything else (UTF-8 included) as it is, as After Effects writes it.
std::string aep_json_string(std::string_view path);

// The bytes of `aep` with each named alias's "fullpath" (and ascend counts) replaced and every
// chunk that encloses it given its new size and padding; every other byte (the other chunks, the
// rest of each alias's JSON, the bytes after the RIFX chunk) as it was. Throws ReelhaulError (core/messages.h) when
// the bytes cannot be read as read_aep_tree reads them, an offset names no alias, or a size
// outgrows 32 bits.
std::string relinked_aep_bytes(std::string_view aep, const std::vector<AepRelink>& relinks);

// Where a footage path the .aep names was collected to; empty when it was not.
using FootageDestFn = std::function<std::string(const std::string& footage_path)>;

// Reads the .aep at `source` and writes its relinked copy, each footage path that `dest_of`
// knows rewritten to its destination (with the ascend counts from `dest`, so that the copy finds
// its footage when the destination is moved whole). The copy takes `dest`, or where another file
// stands there the first numbered name (_1, _2, ...) free of any file; a file that holds exactly
// the copy's bytes (an earlier run's) is taken as it is. Nothing is ever replaced, the source least
// of all. Returns where the copy stands. Throws ReelhaulError naming the file.
std::string write_relinked_aep(const std::string& source, const std::string& dest, const FootageDestFn& dest_of,
                               const CopyIo& io);

}  // namespace reelhaul
