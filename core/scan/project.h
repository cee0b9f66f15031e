#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/disk.h"
#include "core/media_ref.h"

namespace reelhaul {

struct ProjectText {
  std::string text;
  bool was_gzip = false;
};

// What the scan learnt from the project's structure (core/scan/project_structure.h).
struct StructureSummary {
  bool available = false;  // false: the text was scanned alone
  // The text opens as a Premiere project does (a PremiereData root), so a structure that could
  // not be read is news worth a line; for any other text it is no surprise.
  bool expected = false;
  std::vector<std::string> sequences;  // every sequence's name, in the project's order
  std::vector<std::string> fonts;      // that texts and templates name (installed, never collected)
};

struct ScanResult {
  std::string xml_text;
  bool was_gzip = false;
  MediaRefList refs;
  StructureSummary structure;
};

// Reads a project file (gzip or plain), decodes it as UTF-8 (ill-formed bytes become U+FFFD).
// Throws ReelhaulError naming the file and the cause when it cannot be read or inflated.
ProjectText read_prproj(const std::string& prproj_path, Disk& disk = real_disk());

// New records (raw, and path: raw with resolve_named_entities) for every distinct media path of
// the text, in order of first occurrence; the project's own file is left out. Touches nothing on
// disk.
MediaRefList extract_media_refs(std::string_view xml_text, const std::string& prproj_path);

// When the project's structure is read. Reading it costs about as much as the whole text scan, and
// a run that neither chooses by sequence nor lists sequences needs it only for image sequences.
enum class StructureReading {
  for_image_sequences,  // only when the text names numbered stills at all
  always,               // choosing or listing by sequence (--used-only, --sequence, --json, the window)
};

// read_prproj and extract_media_refs, the project's structure attached to the records, then
// classify_refs and the frames of image sequences looked up: the only way a project is read. A text
// whose structure cannot be read is scanned as text alone, its records left without structure.
// The project and its media are read and looked up on `disk`.
ScanResult scan_prproj(const std::string& prproj_path, bool include_system = false,
                       StructureReading reading = StructureReading::for_image_sequences, Disk& disk = real_disk());

}  // namespace reelhaul
