#pragma once
#include "core/fs/disk.h"
#include "core/media_ref.h"

namespace reelhaul {

// For every present .aep record of classified `refs`: reads the After Effects project
// (core/scan/aep_project.h) on `disk` and puts a record of kind aep_footage right after it for
// each footage file it names, classified as the others are, used where its .aep is. A file
// that several .aep name is one record naming each (the same comparison key); a file that the
// project names as well has a record of each, which a collection copies once. An .aep that
// cannot be read keeps its status and gets the cause as its note.
// Changes nothing on disk; a list without a present .aep is left as it is.
void add_aep_footage(MediaRefList& refs, bool include_system, Disk& disk = real_disk());

}  // namespace reelhaul
