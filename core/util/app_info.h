/*
 * Holds the program's name, version and author as compile-time string constants.
 */
#pragma once
#include <string_view>

namespace reelhaul {

inline constexpr std::string_view APP_NAME = "Reelhaul";
inline constexpr std::string_view VERSION = "1.1.5";
inline constexpr std::string_view AUTHOR = "KILNWORTH";

}  // namespace reelhaul
