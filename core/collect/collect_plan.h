#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/collect/collect.h"
#include "core/collect/unique_dest.h"
#include "core/fs/file_identity.h"
#include "core/fs/volume_rules.h"
#include "core/media_ref.h"

namespace reelhaul {

// One file of a collection as the plan has it: where it goes and why, decided before anything is
// copied, so that the rules of sameness live here and the copiers only carry the plan out.
struct PlannedFile {
  MediaRef* ref = nullptr;      // a target, or one frame of a target that is an image sequence
  MediaRef* owner = nullptr;    // the image sequence a frame belongs to
  MediaRef* part_of = nullptr;  // the target a sidecar, a span's part or a card's file belongs to
  bool first_frame = false;
  bool last_frame = false;
  std::string folder;        // its destination folder
  std::string name;          // its source's name in the form the destination accepts
  bool name_mapped = false;  // that form differs from the source's name
  std::string dest;          // the destination chosen
  DestReason reason = DestReason::own_name;
  bool skip = false;  // the file at dest already holds the source's bytes
  // Another file of the plan copies the same source to dest: this one shares its copy.
  std::optional<std::size_t> shares;
  FileIdentity source;  // the source as the plan found it (frames: not looked up)
  std::string refusal;  // why the file cannot be collected, naming it; empty when it can
};

struct CollectPlan {
  std::vector<PlannedFile> files;
  RunNames names;  // every name the plan gives out, and the names of the run's own outputs
  VolumeRules volume;
  bool stopped = false;  // the run was stopped while the plan was made
};

// Whether the file `candidate`, which agrees with the source `src` in name, size and time, holds
// its bytes (a verified run compares hashes); nullopt when stopped. Empty: agreement is enough.
using ConfirmFn = std::function<std::optional<bool>(const std::string& src, const std::string& candidate)>;

// Plans the collection of `targets` into dest_root: each target's folder (its category's unless
// the options say flat), its name (made portable for `volume`, numbered where the name holds
// something else), and whether an earlier copy is already there. Image sequences get a folder of
// their own, each frame its own name in it. Looks at the destination and the sources; changes
// nothing. A file that cannot be planned (a failed look-up, a file larger than the volume holds,
// a frame whose name another file holds) carries its refusal; nothing else fails.
// `made_by_run` (may be empty) tells the folders the run has just created, which hold nothing
// but its own files: as folders that do not exist yet, they need no look-ups. `outputs`: further
// files the run writes itself (relinked After Effects projects), whose names no file takes.
// Where `target` goes when its own name (made portable) is free in its folder, as the plan then
// names it; empty for an image sequence and a card's clip, which the plan places among the others.
std::string own_place(const MediaRef& target, const std::string& dest_root, const CollectOptions& options,
                      const VolumeRules& volume);

CollectPlan plan_collection(const std::string& prproj_path, const std::string& dest_root,
                            const std::vector<MediaRef*>& targets, const CollectOptions& options,
                            const VolumeRules& volume, const ConfirmFn& confirm = {},
                            const std::function<bool(const std::string& folder)>& made_by_run = {},
                            const std::vector<std::string>& outputs = {});

}  // namespace reelhaul
