#pragma once
#include <string>
#include <vector>

// Small After Effects projects (.aep, RIFX) shaped like those After Effects writes: a header,
// the project folder (LIST "Fold") with one footage item per path (LIST "Item" > "Pin " > "Als2"
// > "alas", the JSON alias), items in a sub-folder, a composition whose text layer holds a LIST
// of bytes that are no chunks, chunks of odd sizes, and an XMP packet after the RIFX chunk.
namespace reelhaul::gen {

struct AepFootageSpec {
  std::string path;        // as the alias's "fullpath" names it (escaped on writing)
  bool windows = false;    // written as After Effects on Windows writes it ("platform":1)
  bool in_folder = false;  // the item stands in a sub-folder of the project
};

std::string generate_aep(const std::vector<AepFootageSpec>& footage);

// The alias JSON text After Effects writes for a footage file.
std::string aep_alias_json(const AepFootageSpec& footage);

}  // namespace reelhaul::gen
