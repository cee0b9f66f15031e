#pragma once
#include <string>
#include <string_view>

namespace reelhaul {

// Full Unicode lower-casing (one character may become two; final sigma applies).
// Used for classification and for comparing file names.
std::string lower_full(std::string_view utf8);

// Per-character simple lower-casing (each character maps to exactly one character).
// Used for dedupe keys, the project key and is_under.
std::string lower_simple(std::string_view utf8);

}  // namespace reelhaul
