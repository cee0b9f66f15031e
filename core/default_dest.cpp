/*
 * Derives a destination path beside the project file from its name.
 */
#include "core/collect.h"
#include "core/paths.h"

namespace reelhaul {

std::string default_dest(std::string_view prproj_path) {
  std::string_view name = base_name(prproj_path);
  // Looking only at the bare name keeps dots in folder names out.
  const std::string_view extension = path_extension(name);
  name.remove_suffix(extension.size());
  return join_local(local_parent(prproj_path), std::string(name) + "_collected");
}

}  // namespace reelhaul
