// The bytes of an After Effects project, read as the scan reads an .aep, and rewritten as a
// collection rewrites it.
//
// Checks: a file that cannot be read fails with a ReelhaulError that says why and where (anything
// else thrown, or a read past the bytes, is a fault); every footage alias lies inside the file;
// a rewrite with no new path gives the bytes back; a rewrite of every footage path reads back with
// the new paths in the same order, the rest of the file unchanged around them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/collect/aep_relink.h"
#include "core/scan/aep_project.h"
#include "core/util/errors.h"
#include "fuzz_check.h"

using reelhaul::fuzz::check;
using reelhaul::fuzz::check_equal;

// The first half of a path, cut between characters: a new path is always well-formed UTF-8, as every
// destination the program writes is.
std::string first_half(const std::string& path) {
  std::size_t cut = path.size() / 2;
  while (cut > 0 && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80) --cut;
  return path.substr(0, cut);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<reelhaul::AepFootage> footage;
  try {
    footage = reelhaul::read_aep_footage(input);
  } catch (const reelhaul::ReelhaulError& error) {
    check(std::string_view(error.what()).find("(位置 ") != std::string_view::npos, "a refusal says where",
          error.what());
    return 0;
  }
  for (const reelhaul::AepFootage& file : footage) {
    check(file.alias_offset + 8 + file.value_offset + file.value_size <= size, "an alias lies inside the file");
  }
  check_equal("a rewrite of nothing gives the bytes back", input, reelhaul::relinked_aep_bytes(input, {}));

  // Each path by turns longer (odd and even), shorter, and with characters that need escapes.
  std::vector<reelhaul::AepRelink> relinks;
  std::vector<std::string> expected;
  for (const reelhaul::AepFootage& file : footage) {
    std::string path;
    switch (relinks.size() % 3) {
      case 0: path = "/Volumes/Out/Video/" + file.path; break;
      case 1: path = "E:\\\"q\"\\\x01" + first_half(file.path); break;
      default: path = "x"; break;
    }
    relinks.push_back({file.alias_offset, path, reelhaul::AepAscend{static_cast<std::uint32_t>(relinks.size()), 7}});
    expected.push_back(path);
  }
  const std::string copy = reelhaul::relinked_aep_bytes(input, relinks);
  std::vector<std::string> found;
  for (const reelhaul::AepFootage& file : reelhaul::read_aep_footage(copy)) found.push_back(file.path);
  check(found == expected, "the rewritten copy names the new paths in order");
  const reelhaul::AepTree before = reelhaul::read_aep_tree(input);
  const reelhaul::AepTree after = reelhaul::read_aep_tree(copy);
  check_equal("the bytes after the RIFX chunk stay", input.substr(before.end()),
              std::string_view(copy).substr(after.end()));
  check(before.chunks.size() == after.chunks.size(), "the top level keeps its chunks");
  return 0;
}
