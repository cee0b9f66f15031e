/*
 * Reads the last write time from the file's attributes and moves it from the Windows epoch to the
 * Unix one.
 */
#include <windows.h>

#include "core/fs/file_time.h"
#include "core/util/paths.h"

namespace reelhaul {

std::optional<std::int64_t> file_modified_ns(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(to_fs_path(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // 100-nanosecond steps since 1601-01-01.
  constexpr std::int64_t UNIX_EPOCH_STEPS = 116'444'736'000'000'000;
  const std::int64_t steps = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime);
  // One step past the epoch gives 100; times before 1970 come out negative.
  return (steps - UNIX_EPOCH_STEPS) * 100;
}

}  // namespace reelhaul
