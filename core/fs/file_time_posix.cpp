/*
 * Takes the modification time from one stat call, which follows symbolic links, and folds seconds
 * and nanoseconds into a single 64-bit count.
 */
#include <sys/stat.h>

#include "core/fs/file_time.h"
#include "core/util/paths.h"

namespace reelhaul {

std::optional<std::int64_t> file_modified_ns(const std::string& path) {
  struct stat info {};
  if (::stat(to_fs_path(path).c_str(), &info) != 0) return std::nullopt;
#ifdef __APPLE__
  const timespec modified = info.st_mtimespec;
#else
  const timespec modified = info.st_mtim;
#endif
  return std::int64_t{modified.tv_sec} * 1'000'000'000 + modified.tv_nsec;
}

}  // namespace reelhaul
