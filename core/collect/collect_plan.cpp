#include "core/collect/collect_plan.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "core/collect/portable_name.h"
#include "core/collect/relink.h"
#include "core/messages.h"
#include "core/scan/image_sequence.h"
#include "core/util/errors.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

// Whether an entry at `path` keeps `frame` from taking that name: anything there but an earlier
// copy of it (a regular file of its size and modification time).
bool stands_in_the_way(const std::string& path, const MediaRef& frame, std::int64_t tolerance_ns) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(to_fs_path(path), error);
  if (error || status.type() == std::filesystem::file_type::not_found) return false;
  if (status.type() != std::filesystem::file_type::regular) return true;
  const std::optional<FileIdentity> existing = file_identity(path);
  const std::optional<FileIdentity> source = file_identity(frame.path);
  return !existing || !source || !agrees_with(*existing, *source, tolerance_ns);
}

// The folder an image sequence is collected into: its name, else the name numbered (_1, _2, ...),
// the first that no other sequence of this run takes and in which no frame would meet a different
// file of its name (an earlier run's copy of the same frame is no obstacle: it is skipped).
std::string sequence_folder(const std::string& parent, const ImageSequence& sequence,
                            std::unordered_set<std::string>& taken, const VolumeRules& volume, bool parent_missing) {
  const std::string own = portable_name(sequence.folder_name, volume);
  for (std::uint64_t n = 0;; ++n) {
    const std::string name = n == 0 ? own : own + "_" + std::to_string(n);
    const std::string folder = join_local(parent, name);
    if (taken.contains(path_key(folder))) continue;
    const bool clear =
        parent_missing || std::none_of(sequence.frames.begin(), sequence.frames.end(), [&](const MediaRef& frame) {
          return stands_in_the_way(join_local(folder, portable_name(base_name(frame.path), volume)), frame,
                                   volume.time_resolution_ns);
        });
    if (!clear) continue;
    taken.insert(path_key(folder));
    return folder;
  }
}

// A frame keeps its name: its folder was chosen so that no other file stands in the way.
void plan_frame(PlannedFile& file, const VolumeRules& volume, bool folder_missing) {
  file.dest = join_local(file.folder, file.name);
  if (folder_missing) return;
  if (stands_in_the_way(file.dest, *file.ref, volume.time_resolution_ns)) {
    file.refusal = file.dest + ": " + std::string(NAME_HELD_BY_OTHER_FILE_TEXT);
    return;
  }
  std::error_code error;
  file.skip = std::filesystem::is_regular_file(to_fs_path(file.dest), error);
  if (file.skip) file.reason = DestReason::earlier_copy;
}

}  // namespace

CollectPlan plan_collection(const std::string& prproj_path, const std::string& dest_root,
                            const std::vector<MediaRef*>& targets, const CollectOptions& options,
                            const VolumeRules& volume, const ConfirmFn& confirm,
                            const std::function<bool(const std::string& folder)>& made_by_run) {
  CollectPlan plan;
  plan.volume = volume;
  // The run's own outputs keep their names, so that no collected file is replaced by them.
  plan.names.reserve(join_local(dest_root, REPORT_FILE_NAME));
  plan.names.reserve(relinked_copy_path(prproj_path, dest_root));
  plan.files.reserve(targets.size());
  std::unordered_set<std::string> sequence_folders;
  const auto name_of = [&volume](const MediaRef& ref) { return portable_name(base_name(ref.path), volume); };
  // Folders that do not exist yet hold nothing to look at: each is asked once.
  std::unordered_map<std::string, bool> missing_folders;
  const auto is_missing = [&](const std::string& folder) {
    const auto [known, added] = missing_folders.try_emplace(folder, false);
    if (added) {
      known->second =
          (made_by_run && made_by_run(folder)) || real_disk().stat(folder, Links::keep).kind == FileKind::missing;
    }
    return known->second;
  };

  for (MediaRef* target : targets) {
    const std::string folder =
        options.by_type ? join_local(dest_root, category_folder(path_extension(target->path))) : dest_root;
    if (target->sequence && !target->sequence->frames.empty()) {
      ImageSequence& sequence = *target->sequence;
      const bool parent_missing = is_missing(folder);
      const std::string own_folder = sequence_folder(folder, sequence, sequence_folders, volume, parent_missing);
      // No file of the plan takes the folder's name.
      plan.names.reserve(own_folder);
      const bool own_missing = parent_missing || is_missing(own_folder);
      for (std::size_t i = 0; i < sequence.frames.size(); ++i) {
        PlannedFile& file = plan.files.emplace_back();
        file.ref = &sequence.frames[i];
        file.owner = target;
        file.first_frame = i == 0;
        file.last_frame = i + 1 == sequence.frames.size();
        file.folder = own_folder;
        file.name = name_of(*file.ref);
        file.name_mapped = file.name != base_name(file.ref->path);
        plan_frame(file, volume, own_missing);
      }
      continue;
    }

    PlannedFile& file = plan.files.emplace_back();
    file.ref = target;
    file.folder = folder;
    file.name = name_of(*target);
    file.name_mapped = file.name != base_name(target->path);
    if (volume.max_file_bytes != 0 && target->size > volume.max_file_bytes) {
      file.refusal = too_large_text(volume.kind, volume.max_file_bytes);
      continue;
    }
    std::error_code error;
    file.source = real_disk().identity(target->path, error);
    if (error) {
      file.refusal = system_message(target->path, error);
      continue;
    }
    Sameness sameness;
    sameness.time_tolerance_ns = volume.time_resolution_ns;
    sameness.run = &plan.names;
    sameness.folder_missing = is_missing(folder);
    if (confirm) {
      sameness.confirm = [&](const std::string& candidate) { return confirm(target->path, candidate); };
    }
    try {
      UniqueDest chosen = unique_dest(folder, file.name, file.source, sameness);
      if (chosen.stopped) {
        plan.files.pop_back();
        plan.stopped = true;
        return plan;
      }
      file.dest = std::move(chosen.path);
      file.reason = chosen.reason;
      file.skip = chosen.skip;
    } catch (const ReelhaulError& failure) {
      file.refusal = failure.what();
      continue;
    }
    if (file.reason == DestReason::same_source) {
      // The file of the plan that copies this source there, if any: its copy is this one's too.
      for (std::size_t earlier = 0; earlier + 1 < plan.files.size(); ++earlier) {
        const PlannedFile& other = plan.files[earlier];
        if (other.owner == nullptr && !other.skip && other.refusal.empty() &&
            path_key(other.dest) == path_key(file.dest)) {
          file.shares = earlier;
          break;
        }
      }
    } else {
      plan.names.give(file.dest, file.source);
    }
  }
  return plan;
}

}  // namespace reelhaul
