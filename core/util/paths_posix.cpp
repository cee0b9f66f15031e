/*
 * Local path rules for systems where a path is plain bytes, so text passes through unchanged in
 * both directions.
 */
#include "core/util/paths.h"

namespace reelhaul {

std::filesystem::path to_fs_path(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

std::string from_fs_path(const std::filesystem::path& path) { return path.string(); }

char local_separator() { return '/'; }

bool is_local_separator(char c) { return c == '/'; }

std::string absolute_local(std::string_view path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(to_fs_path(path), error);
  // absolute() can fail, for instance when the current folder is gone; the result then stays
  // relative.
  if (error) absolute = to_fs_path(path);
  return from_fs_path(absolute.lexically_normal());
}

}  // namespace reelhaul
