#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// After Effects projects (.aep): a RIFX file, that is RIFF with big-endian sizes. After the
// header ("RIFX", the size, "Egg!") come chunks of a four-letter tag, a 32-bit size and a body
// padded to an even length; a "LIST" chunk's body starts with a four-letter type and holds
// chunks itself. Bytes after the RIFX chunk (an XMP packet) belong to no chunk. The project's
// folder is LIST "Fold"; each footage item (LIST "Item", in sub-folders LIST "Sfdr") holds LIST
// "Pin ", in it LIST "Als2", in that an "alas" chunk whose body is a JSON object naming the file
// in "fullpath" (a Mac path, or a Windows path with its backslashes escaped).
namespace reelhaul {

struct AepChunk {
  std::uint64_t offset = 0;         // of its tag in the file
  std::uint32_t size = 0;           // of its body, as its header states it (no pad byte)
  std::array<char, 4> tag{};        // "LIST" for a list
  std::array<char, 4> list_type{};  // a list's type (its body's first four bytes); zeros for others
  // A list whose chunks were read: only those on the way to footage (Fold, Sfdr, Item, Pin, Als2);
  // any other chunk is held as bytes, its inside never looked at.
  bool walked = false;
  std::vector<AepChunk> children;

  std::uint64_t body() const { return offset + 8; }
  // Where the next chunk starts: after the body and its pad byte.
  std::uint64_t next() const { return offset + 8 + size + (size & 1U); }
  bool is_list(std::string_view type) const;
};

// The chunks of the RIFX chunk, in file order.
struct AepTree {
  std::uint32_t size = 0;  // the RIFX chunk's stated size ("Egg!" and the chunks)
  std::vector<AepChunk> chunks;
  std::uint64_t end() const { return std::uint64_t{8} + size; }  // where the trailing bytes start
};

// The largest file that can be an .aep: the RIFX chunk states its size in 32 bits, and the XMP
// packet after it is given ample room. A larger file is refused by its size, never read.
inline constexpr std::uint64_t MAX_AEP_FILE_BYTES = (std::uint64_t{1} << 32) + 8 + (std::uint64_t{64} << 20);

struct AepLimits {
  std::size_t max_depth = 200;      // lists within lists (a folder in a folder is two)
  std::size_t max_json_depth = 32;  // objects and arrays within an alias's JSON object
};

// Reads the chunk tree, never past the bytes nor past an enclosing chunk's end. Throws
// ReelhaulError with the cause and where it stands (core/messages.h) when the bytes are no RIFX
// file, a chunk overruns its container, or lists nest deeper than the limit.
AepTree read_aep_tree(std::string_view bytes, const AepLimits& limits = {});

// One footage file the project names.
struct AepFootage {
  std::string path;                // "fullpath", JSON escapes resolved
  std::uint64_t alias_offset = 0;  // of its alas chunk's tag
  // Where the fullpath's JSON string, quotes included, stands within the alas chunk's body.
  std::size_t value_offset = 0;
  std::size_t value_size = 0;
};

// A span of an alias's JSON text.
struct JsonSpan {
  std::size_t offset = 0;
  std::size_t size = 0;  // 0: not there
};

// Where "fullpath" stands in an alias's JSON text, and what it says. Throws ReelhaulError (its
// cause alone) when the text is no JSON object or has no "fullpath" string.
//
// "ascendcount_base" and "ascendcount_target" say how After Effects finds the file from where the
// project is when the full path fails: the project's path and the file's have a common folder,
// "base" components of the project's path (its name counted) and "target" of the file's stand
// below it (both 0 when they share none, as on two volumes). Every alias of the real projects
// studied agrees with this reading.
struct AepAlias {
  std::string path;
  std::size_t value_offset = 0;
  std::size_t value_size = 0;
  bool is_folder = false;  // "target_is_folder": true
  JsonSpan ascend_base;    // the numbers, where they are plain non-negative integers
  JsonSpan ascend_target;
};
AepAlias read_aep_alias(std::string_view json, const AepLimits& limits = {});

// Every alas chunk of the tree that stands in a "Pin " list's "Als2" list, in file order.
std::vector<const AepChunk*> aep_alias_chunks(const AepTree& tree);

// The footage files of an .aep, in file order (folders and empty paths left out). Throws
// ReelhaulError as read_aep_tree does, or when an alias is no JSON object with a "fullpath".
std::vector<AepFootage> read_aep_footage(std::string_view bytes, const AepLimits& limits = {});

// True for a path whose extension is ".aep" in any case.
bool is_aep_path(std::string_view path);

}  // namespace reelhaul
