#pragma once
#include <string>
#include <vector>

#include "core/collect/aep_relink.h"
#include "core/fs/volume_rules.h"
#include "core/media_ref.h"

// An After Effects project that names footage is collected as its relinked copy, written as one
// of the run's outputs once its footage is collected (core/collect/aep_relink.h), never as a
// plain copy of its bytes.
namespace reelhaul {

// Takes out of `targets` the .aep files whose footage the scan listed (records of `refs` name
// them, core/scan/aep_footage.h), in their order; the others (unreadable, naming nothing) stay
// and are copied as they are. Touches nothing on disk.
std::vector<MediaRef*> take_relinkable_aeps(std::vector<MediaRef*>& targets, const MediaRefList& refs);

// Where each relinked .aep is written: its category folder (or dest_root when not by type), under
// its name in the form `volume` accepts, numbered (_1, _2, ...) where two would take one name or
// where a file of `refs` stands (a source is never written).
std::vector<std::string> aep_output_paths(const std::vector<MediaRef*>& aeps, const std::string& dest_root,
                                          bool by_type, const VolumeRules& volume, const MediaRefList& refs);

// Where the run collected a footage path, from the targets' destinations; empty for a path no
// target with a destination holds.
FootageDestFn footage_dests(const std::vector<MediaRef*>& targets);

}  // namespace reelhaul
