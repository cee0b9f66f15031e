/*
 * Works out what a collection would cost before it runs. The overload taking the whole list only
 * filters it and passes the rest to the one taking targets, which settles the volume rules and has
 * the plan made. plan_space then adds up that plan and sets the free space beside the sum. Nothing
 * is kept between calls, so each estimate plans again and asks the disk afresh.
 */
#include "core/collect/space_estimate.h"

#include <filesystem>
#include <system_error>

#include "core/fs/volume_rules.h"
#include "core/scan/project_structure.h"
#include "core/util/paths.h"

namespace reelhaul {

std::optional<std::uint64_t> free_bytes(const std::string& folder) {
  std::filesystem::path at = to_fs_path(folder);
  for (int depth = 0; depth < 256 && !at.empty(); ++depth) {
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(at, error);
    // A volume of no size tells nothing: FUSE drivers such as fusefat, and some network shares,
    // answer zeros for what they cannot count.
    if (!error) return space.capacity == 0 ? std::nullopt : std::optional<std::uint64_t>(space.available);
    // The parent of a root is the root itself, so without this stop a root that cannot be asked
    // would be queried again until the depth limit.
    if (!at.has_relative_path()) break;
    at = at.parent_path();
  }
  return std::nullopt;
}

SpaceEstimate plan_space(const CollectPlan& plan, const std::string& dest_root) {
  SpaceEstimate estimate;
  for (const PlannedFile& file : plan.files) {
    const MediaRef* target = file.owner != nullptr ? file.owner : file.part_of != nullptr ? file.part_of : file.ref;
    // Looked up before the test below, so that a target with nothing to copy still gets an entry,
    // of 0 bytes.
    std::uint64_t& bytes = estimate.per_target[target];
    if (file.skip || file.shares || !file.refusal.empty()) continue;
    bytes += file.ref->size;
    estimate.bytes += file.ref->size;
    ++estimate.files;
  }
  estimate.free = free_bytes(dest_root);
  return estimate;
}

SpaceEstimate estimate_space(const std::string& prproj_path, const std::string& dest_root, MediaRefList& refs,
                             const CollectOptions& options) {
  std::vector<MediaRef*> targets;
  for (MediaRef& ref : refs) {
    const bool left_out = ref.user_skip || (options.used_only && !is_used(ref, options.sequences));
    if (ref.status == RefStatus::ok && !left_out) targets.push_back(&ref);
  }
  return estimate_space(prproj_path, dest_root, targets, options);
}

SpaceEstimate estimate_space(const std::string& prproj_path, const std::string& dest_root,
                             const std::vector<MediaRef*>& targets, const CollectOptions& options) {
  std::error_code error;
  const bool exists = std::filesystem::is_directory(to_fs_path(dest_root), error);
  // Volume rules given in the options win. A destination that is not yet a directory, or cannot be
  // checked, is planned under the strict rules.
  const VolumeRules volume = options.volume ? *options.volume
                             : exists       ? volume_rules_of(dest_root)
                                            : strict_volume_rules();
  return plan_space(plan_collection(prproj_path, dest_root, targets, options, volume), dest_root);
}

}  // namespace reelhaul
