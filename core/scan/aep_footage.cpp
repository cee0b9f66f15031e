/*
 * Works in two passes over the records. The first reads the bytes of each present .aep, parses
 * them and files the footage it names under the .aep's position, merging a file already named by
 * an earlier .aep into that first record. The second moves the records into a new list and puts
 * each .aep's footage, classified by then, behind it. Positions serve as keys between the passes,
 * so the record list must not change until the merge.
 */
#include "core/scan/aep_footage.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "core/messages.h"
#include "core/scan/aep_project.h"
#include "core/scan/classify.h"
#include "core/util/errors.h"
#include "core/util/paths.h"

namespace reelhaul {

void add_aep_footage(MediaRefList& refs, bool include_system, Disk& disk) {
  // The footage of each readable .aep, by the .aep's position.
  std::unordered_map<std::size_t, MediaRefList> footage_of;
  std::unordered_map<std::string, MediaRef*> known;                            // every record so far, by comparison key
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> added;  // new footage: .aep, position
  for (std::size_t i = 0; i < refs.size(); ++i) {
    MediaRef& aep = refs[i];
    if (aep.status != RefStatus::ok || !is_aep_path(aep.path)) continue;
    std::string bytes;
    std::vector<AepFootage> footage;
    try {
      if (aep.size > MAX_AEP_FILE_BYTES) throw ReelhaulError(error_text(EFBIG));
      if (const std::error_code error = disk.read_file(aep.path, bytes)) throw ReelhaulError(error_text(error.value()));
      footage = read_aep_footage(bytes);
    } catch (const ReelhaulError& error) {
      // The status stays ok and no entry is made in footage_of, so the merge passes this .aep by.
      aep.note = std::string(AEP_UNREADABLE_TEXT) + error.what();
      continue;
    }
    MediaRefList& mine = footage_of[i];
    for (AepFootage& file : footage) {
      const std::string key = path_key(file.path);
      // If the .aep at 2 named a file first and the one at 5 names it again, footage_of[2] keeps
      // the only record and gains the second .aep's path. The search in named_by covers one .aep
      // naming a file twice.
      if (const auto earlier = added.find(key); earlier != added.end()) {
        MediaRef& named = footage_of[earlier->second.first][earlier->second.second];
        if (std::find(named.named_by.begin(), named.named_by.end(), aep.path) == named.named_by.end()) {
          named.named_by.push_back(aep.path);
        }
        // Used where any of its .aep is.
        if (named.used_by && aep.used_by) {
          for (const std::string& sequence : *aep.used_by) {
            if (std::find(named.used_by->begin(), named.used_by->end(), sequence) == named.used_by->end()) {
              named.used_by->push_back(sequence);
            }
          }
        }
        continue;
      }
      // The size before emplace_back is the new record's position. The key was made before the
      // path is moved away below.
      added.emplace(key, std::make_pair(i, mine.size()));
      MediaRef& ref = mine.emplace_back();
      ref.raw = file.path;
      ref.path = std::move(file.path);
      ref.kind = MediaKind::aep_footage;
      ref.used_by = aep.used_by;
      ref.named_by.push_back(aep.path);
    }
  }
  if (footage_of.empty()) return;
  MediaRefList merged;
  std::size_t total = refs.size();
  for (const auto& [aep, footage] : footage_of) total += footage.size();
  merged.reserve(total);
  for (std::size_t i = 0; i < refs.size(); ++i) {
    merged.push_back(std::move(refs[i]));
    const auto footage = footage_of.find(i);
    if (footage == footage_of.end()) continue;
    // Footage is only classified, not searched for .aep files in turn.
    classify_refs(footage->second, include_system, disk);
    for (MediaRef& ref : footage->second) merged.push_back(std::move(ref));
  }
  refs = std::move(merged);
}

}  // namespace reelhaul
