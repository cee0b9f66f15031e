#pragma once
#include <string>
#include <string_view>

#include "core/fs/volume_rules.h"

namespace reelhaul {

// A name the destination accepts for one file name (UTF-8, a bare name without separators).
// With rules.windows_names: each of < > : " | ? * \ / and the control characters U+0000-U+001F
// becomes "_", trailing dots and spaces go (an empty result is "_"), and a reserved device name
// (CON, PRN, AUX, NUL, COM0-9, LPT0-9 and COM¹²³, LPT¹²³, in any case, with or without an
// extension) gets "_" after its first part ("CON.mov" gives "CON_.mov"). On apple volumes ":"
// becomes "_"; everywhere "/" and NUL do. A name longer than rules.max_name_length (counted in
// rules.name_units) loses the end of its stem, cut between characters, its extension kept.
// The same name always gives the same result, and a name the destination accepts comes back
// unchanged, so a run that resumes finds the copies it made before.
std::string portable_name(std::string_view name, const VolumeRules& rules);

}  // namespace reelhaul
