#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/collect/collect.h"
#include "core/collect/collect_plan.h"

namespace reelhaul {

// What a collection would write: the bytes of the files its plan copies (an earlier run's copy,
// or a second name of one source, costs nothing), beside the destination's free space.
struct SpaceEstimate {
  std::uint64_t bytes = 0;            // to be copied
  std::uint64_t files = 0;            // to be copied
  std::optional<std::uint64_t> free;  // unset when the destination's volume cannot be asked
  // Per target of the plan (an image sequence or a clip with its files counted as one), the bytes
  // it would copy: a list whose ticks change sums these without planning again.
  std::unordered_map<const MediaRef*, std::uint64_t> per_target;
  bool fits() const { return !free || bytes <= *free; }
};

// The free space of the volume that holds `folder`, or would hold it: a folder not made yet is
// asked through the nearest one above it that exists. Unset when none can be asked, or when the
// volume states no size at all.
std::optional<std::uint64_t> free_bytes(const std::string& folder);

// The plan's cost in bytes, with the destination's free space.
SpaceEstimate plan_space(const CollectPlan& plan, const std::string& dest_root);

// Plans the collection `collect_files` would make of `refs` into dest_root (the same targets,
// rules and names) and states its cost; looks at the disk, changes nothing.
SpaceEstimate estimate_space(const std::string& prproj_path, const std::string& dest_root, MediaRefList& refs,
                             const CollectOptions& options);

// The same for the targets given, whatever their ticks: a list can then sum the ticked ones.
SpaceEstimate estimate_space(const std::string& prproj_path, const std::string& dest_root,
                             const std::vector<MediaRef*>& targets, const CollectOptions& options);

}  // namespace reelhaul
