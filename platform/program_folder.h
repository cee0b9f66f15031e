#pragma once
#include <filesystem>

namespace reelhaul {

// True in the packaged windowed executable (a build setting), false in a development run.
inline constexpr bool IS_PACKAGED = REELHAUL_PACKAGED;

// The program's folder: the folder of the running executable's absolute path.
std::filesystem::path program_folder();

}  // namespace reelhaul
