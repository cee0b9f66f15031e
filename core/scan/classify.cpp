#include "core/scan/classify.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/messages.h"
#include "core/scan/file_lookup.h"
#include "core/util/case_map.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

template <size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

std::string with_backslashes(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

}  // namespace

void classify_refs(MediaRefList& refs, bool include_system, Disk& disk) {
  static const std::array<std::string, SYSTEM_HINTS.size()> hints = [] {
    std::array<std::string, SYSTEM_HINTS.size()> converted;
    for (size_t i = 0; i < SYSTEM_HINTS.size(); ++i) converted[i] = with_backslashes(std::string(SYSTEM_HINTS[i]));
    return converted;
  }();
  std::vector<MediaRef*> on_disk;  // the records that the file system decides
  for (MediaRef& ref : refs) {
    const std::string extension = lower_full(path_extension(ref.path));
    if (contains(CACHE_EXT, extension)) {
      ref.status = RefStatus::excluded;
      ref.note = NOTE_CACHE_FILE;
      continue;
    }
    if (!include_system) {
      const std::string comparison = with_backslashes(lower_full(ref.path));
      const bool in_system_area = std::any_of(hints.begin(), hints.end(), [&](const std::string& hint) {
        return comparison.find(hint) != std::string::npos;
      });
      if (in_system_area) {
        ref.status = RefStatus::excluded;
        ref.note = NOTE_SYSTEM_AREA;
        continue;
      }
    }
    on_disk.push_back(&ref);
  }
  std::vector<std::string_view> paths;
  paths.reserve(on_disk.size());
  for (const MediaRef* ref : on_disk) paths.emplace_back(ref->path);
  std::vector<FileFacts> facts = look_up_files(paths, {}, disk);
  for (std::size_t i = 0; i < on_disk.size(); ++i) {
    MediaRef& ref = *on_disk[i];
    if (facts[i].regular_file) {
      ref.status = RefStatus::ok;
      ref.size = facts[i].size;
      // Copied from the name as the disk holds it; `raw` keeps the project's, for the relinking.
      if (!facts[i].spelling.empty()) ref.path = std::move(facts[i].spelling);
    } else {
      ref.status = RefStatus::missing;
      ref.note = NOTE_NOT_FOUND;
    }
  }
}

}  // namespace reelhaul
