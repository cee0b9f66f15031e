#pragma once
#include <string>
#include <vector>

namespace reelhaul {

// The process's arguments after the program name, as UTF-8 text.
std::vector<std::string> command_line_args(int argc, char** argv);

}  // namespace reelhaul
