#pragma once
#include <cstdint>
#include <string>

namespace reelhaul {

// A byte count as display text: "1,023 B", "1.0 KB", "1,024.0 KB", "2,048.0 TB".
std::string human_size(std::uint64_t bytes);

}  // namespace reelhaul
