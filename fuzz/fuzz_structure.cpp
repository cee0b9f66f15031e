// Project text for the structure reader: parse, walk, attach to the text scan's records.
//
// Checks: the reader never crashes or throws, and a refusal always says why; attaching the
// structure never changes the text scan's reference list (the same records, raw and path, in the
// same order); a record without a structure never counts as unused; the looks it adds come after
// the text scan's records, each a record of kind look of its own path; fonts are named once each.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/scan/project.h"
#include "core/scan/project_structure.h"
#include "core/util/utf8.h"
#include "fuzz_check.h"

namespace {

using reelhaul::fuzz::check;
using reelhaul::fuzz::check_equal;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = reelhaul::decode_utf8_lossy(std::string(reinterpret_cast<const char*>(data), size));
  reelhaul::StructureLimits limits;
  limits.max_depth = 64;
  limits.max_time = std::chrono::milliseconds(2000);
  const reelhaul::ProjectStructure structure = reelhaul::read_project_structure(text, limits);
  check(structure.available || !structure.failure.empty(), "a refusal says why");
  for (const auto& [key, facts] : structure.files) {
    for (const std::uint32_t index : facts.sequences) {
      check(index < structure.sequences.size(), "a file's sequences are sequences of the project", key);
    }
  }

  const reelhaul::MediaRefList scanned = reelhaul::extract_media_refs(text, "/Users/fuzz/Projects/Edit.prproj");
  reelhaul::MediaRefList refs = scanned;
  reelhaul::attach_structure(refs, structure);
  check(refs.size() == scanned.size(), "the reference list keeps its length");
  for (std::size_t i = 0; i < refs.size(); ++i) {
    check_equal("a record keeps its raw text", scanned[i].raw, refs[i].raw);
    check_equal("a record keeps its path", scanned[i].path, refs[i].path);
    check(refs[i].used_by.has_value() == structure.available, "used_by is set exactly when the structure is known");
    if (!structure.available) check(reelhaul::is_used(refs[i]), "no structure, nothing left out", refs[i].path);
  }
  for (const reelhaul::LookUse& look : structure.looks) {
    for (const std::uint32_t index : look.sequences) {
      check(index < structure.sequences.size(), "a look's sequences are sequences of the project", look.path);
    }
  }
  for (std::size_t i = 0; i < structure.fonts.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) check(structure.fonts[i] != structure.fonts[j], "each font once");
  }
  reelhaul::add_look_refs(refs, structure);
  check(refs.size() <= scanned.size() + structure.looks.size(), "at most one record per look");
  for (std::size_t i = 0; i < refs.size(); ++i) {
    if (i < scanned.size()) {
      check_equal("a record keeps its raw text beside the looks", scanned[i].raw, refs[i].raw);
      continue;
    }
    check(refs[i].kind == reelhaul::MediaKind::look && !refs[i].encoded.empty(), "an added record is a look");
    check_equal("a look's raw text is its path", refs[i].path, refs[i].raw);
  }
  return 0;
}
