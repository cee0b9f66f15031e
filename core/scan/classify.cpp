#include "core/scan/classify.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/messages.h"
#include "core/scan/file_lookup.h"
#include "core/scan/run_parts.h"
#include "core/util/case_map.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

// The least number of records a thread of its own gets.
constexpr std::size_t SHARE_RECORDS = 1024;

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
  // Each record is decided by its own path alone: a long list is decided in shares at once.
  std::vector<char> to_disk(refs.size(), 0);  // left to the file system
  for_each_in_shares(refs.size(), scan_threads(), SHARE_RECORDS, [&](std::size_t i) {
    MediaRef& ref = refs[i];
    const std::string extension = lower_full(path_extension(ref.path));
    if (contains(CACHE_EXT, extension)) {
      ref.status = RefStatus::excluded;
      ref.note = NOTE_CACHE_FILE;
      return;
    }
    if (!include_system) {
      const std::string comparison = with_backslashes(lower_full(ref.path));
      const bool in_system_area = std::any_of(hints.begin(), hints.end(), [&](const std::string& hint) {
        return comparison.find(hint) != std::string::npos;
      });
      if (in_system_area) {
        ref.status = RefStatus::excluded;
        ref.note = NOTE_SYSTEM_AREA;
        return;
      }
    }
    to_disk[i] = 1;
  });
  std::vector<MediaRef*> on_disk;  // the records that the file system decides
  for (std::size_t i = 0; i < refs.size(); ++i) {
    if (to_disk[i] != 0) on_disk.push_back(&refs[i]);
  }
  std::vector<std::string_view> paths;
  paths.reserve(on_disk.size());
  for (const MediaRef* ref : on_disk) paths.emplace_back(ref->path);
  std::vector<FileFacts> facts = look_up_files(paths, {}, disk);
  for_each_in_shares(on_disk.size(), scan_threads(), SHARE_RECORDS, [&](std::size_t i) {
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
  });
}

}  // namespace reelhaul
