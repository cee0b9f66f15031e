#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/volume_rules.h"

namespace reelhaul {

// The last `levels` folder names of a source path as the project spells it (a Windows drive,
// `\\?\` or UNC path, or a Mac or Linux one): its root (drive, server and share, "/") and its file
// name are no levels, "." goes, ".." takes the level before it away and stands for none itself.
// Each name is made portable for `volume` (portable_name), so no level can climb out of the
// destination, name a drive or be a reserved device name. Fewer levels than asked: all there are.
std::vector<std::string> kept_folders(std::string_view source_path, std::size_t levels, const VolumeRules& volume);

}  // namespace reelhaul
