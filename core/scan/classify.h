#pragma once
#include "core/fs/disk.h"
#include "core/media_ref.h"

namespace reelhaul {

// Sets status, size and note of fresh records in place, looking their files up on `disk`, and
// the path of a file found under another normalisation form of its names. Changes nothing on disk.
void classify_refs(MediaRefList& refs, bool include_system, Disk& disk = real_disk());

}  // namespace reelhaul
