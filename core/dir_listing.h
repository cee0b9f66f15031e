#pragma once
#include <string>

#include "core/disk.h"

namespace reelhaul {

// The platform's folder listing behind RealDisk::list_folder, with its contract (core/disk.h).
bool list_local_folder(const std::string& folder, EntryVisitor visit);

}  // namespace reelhaul
