#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/media_ref.h"

// The project as its editor sees it: sequences, the track items on them and the media files they
// play. Read from the project's XML text in place (core/scan/xml_elements.h) beside the text scan,
// which stays the source of the reference list; the structure only adds facts to the records the
// scan found.
namespace reelhaul {

// What the reader accepts. Anything beyond is refused and the project is read as text only.
struct StructureLimits {
  std::size_t max_text_bytes = std::size_t{1} << 30;
  std::size_t max_depth = 256;                 // element nesting
  std::chrono::milliseconds max_time{30'000};  // parse and walk together
};

// The facts of one media file (every Media object with that path taken together: a file with
// several audio streams has one Media per stream).
struct MediaFileFacts {
  MediaKind kind = MediaKind::unknown;
  std::uint64_t frame_count = 0;         // image sequence
  std::vector<std::uint32_t> sequences;  // indices into ProjectStructure::sequences, rising
  bool played = false;                   // some track item plays it
  SourceRange range;                     // meaningful when played
  std::string clip_name;                 // its master clip's name in the bin; empty when none names it
  std::string proxy_of;                  // a proxy: the path of the original it is attached to
};

// A look or LUT file that a Lumetri effect names in one of its parameters' values.
struct LookUse {
  std::string path;
  EncodedPath value;                     // where the path stands
  std::vector<std::uint32_t> sequences;  // that play a clip with the effect, rising
};

struct ProjectStructure {
  bool available = false;
  std::string failure;                                    // why not, for tests and diagnostics
  std::vector<std::string> sequences;                     // every sequence's name, in the project's order
  std::unordered_map<std::string, MediaFileFacts> files;  // by media_file_key
  std::size_t nests = 0;                                  // track items that play a sequence
  // Where the project was last saved, as its settings say (project.settings.lastknowngoodprojectpath,
  // references resolved); empty when they do not say.
  std::string project_path;
  std::vector<LookUse> looks;      // one per path and value, in the project's order
  std::vector<std::string> fonts;  // that text and template parameters name, each once
};

// The key under which a path's facts are kept: its comparison form, lower-cased, "/" as "\".
std::string media_file_key(std::string_view path);

// Checks the project text once, then walks every sequence in the text itself: no copy, no tree.
// Never throws for what the text holds: a text it cannot or will not read gives a structure that
// is not available, with the reason. No DTD or external entity is ever loaded; only the five
// predefined entities and character references are expanded, in the texts the walk reads.
ProjectStructure read_project_structure(std::string_view xml_text, const StructureLimits& limits = {});

// Gives every record what the structure says about its path: used_by, kind, frame count, source
// range, the original of a proxy, and whether it is the project's own earlier path. With an
// unavailable structure the records are left as they are (used_by unset).
void attach_structure(MediaRefList& refs, const ProjectStructure& structure);

// Adds the looks of the structure to the records: a look whose path a record has already gains
// its value there; any other becomes a record of its own (kind look, raw and path the path).
// Call before the list is classified and before any record's address is taken.
void add_look_refs(MediaRefList& refs, const ProjectStructure& structure);

// True when a sequence uses the record: with `sequences` empty, any sequence; else one of those
// names (nested sequences count for the sequence that holds them). A record whose structure is
// unknown counts as used, so that nothing is ever left out on a guess.
bool is_used(const MediaRef& ref, const std::vector<std::string>& sequences = {});

}  // namespace reelhaul
