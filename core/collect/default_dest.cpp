/*
 * Builds the default destination path in the project's own folder, from its stem plus
 * "_collected".
 */
#include "core/collect/collect.h"
#include "core/util/paths.h"

namespace reelhaul {

std::string default_dest(std::string_view prproj_path) {
  return join_local(local_parent(prproj_path), local_stem(prproj_path) + "_collected");
}

}  // namespace reelhaul
