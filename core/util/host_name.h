#pragma once
#include <string>

namespace reelhaul {

// This computer's name as UTF-8; empty when the system cannot tell.
std::string host_name();

}  // namespace reelhaul
