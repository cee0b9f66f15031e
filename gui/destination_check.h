#pragma once
#include <optional>
#include <string>

#include "core/fs/copy_io.h"

namespace reelhaul {

// Whether a copy can go into `folder` before it starts: the folder, or the nearest folder above it
// that exists (where the rest would be created), must take a new file. Leaves nothing behind: the
// trial file is removed again, and no folder is created. Returns the user's message naming the
// folder and the cause, or nothing when the folder can be written.
std::optional<std::string> destination_problem(const std::string& folder, const CopyIo& io);

}  // namespace reelhaul
