#pragma once
#include <string>

#include "core/fs/disk.h"

namespace reelhaul {

// The platform's folder listing behind RealDisk::list_folder, with its contract (core/fs/disk.h).
bool list_local_folder(const std::string& folder, EntryVisitor visit);

}  // namespace reelhaul
