#pragma once
#include <string>
#include <string_view>

#include "core/media_ref.h"

namespace reelhaul {

struct ProjectText {
  std::string text;
  bool was_gzip = false;
};

struct ScanResult {
  std::string xml_text;
  bool was_gzip = false;
  MediaRefList refs;
};

// Reads a project file (gzip or plain), decodes it as UTF-8 (ill-formed bytes become U+FFFD).
// Throws ReelhaulError naming the file and the cause when it cannot be read or inflated.
ProjectText read_prproj(const std::string& prproj_path);

// XML entities resolved in the order &lt; &gt; &apos; &quot; &amp; (one level only).
std::string resolve_entities(std::string_view raw);

// New records (raw and path only) for every distinct media path of the text, in order of first
// occurrence; the project's own file is left out. Touches nothing on disk.
MediaRefList extract_media_refs(std::string_view xml_text, const std::string& prproj_path);

// read_prproj, extract_media_refs and classify_refs: the only way a project is read.
ScanResult scan_prproj(const std::string& prproj_path, bool include_system = false);

}  // namespace reelhaul
