/*
 * Copies the arguments without converting them; an argc of 0 skips nothing and gives an empty
 * list.
 */
#include "platform/args.h"

namespace reelhaul {

std::vector<std::string> command_line_args(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace reelhaul
