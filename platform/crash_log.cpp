/*
 * Works out at set-up, by querying the file system and creating nothing, which candidate folders
 * could take the log, so that the fault handlers find their paths ready.
 */
#include "platform/crash_log.h"

#include <system_error>

namespace reelhaul {

namespace fs = std::filesystem;

std::filesystem::path setup_crash_log() { return setup_crash_log_in(crash_log_candidates()); }

std::vector<CrashLogPlace> crash_log_places(const std::vector<fs::path>& candidates) {
  std::vector<CrashLogPlace> places;
  for (const fs::path& candidate : candidates) {
    // A relative path would change meaning with the working directory.
    if (candidate.empty() || !candidate.is_absolute()) continue;
    const fs::path folder = candidate.lexically_normal();
    CrashLogPlace place{folder / CRASH_LOG_NAME, {}};
    // The folders up to the first one that is there; anything else in the way (a file) rules
    // the candidate out.
    fs::path existing = folder;
    std::error_code error;
    fs::file_status status = fs::status(existing, error);
    while (status.type() == fs::file_type::not_found && existing.has_relative_path()) {
      // With only /a present, /a/b/c gives {/a/b, /a/b/c}: a parent must be made before its child.
      place.folders_to_make.insert(place.folders_to_make.begin(), existing);
      existing = existing.parent_path();
      status = fs::status(existing, error);
    }
    if (status.type() != fs::file_type::directory) continue;
    // Links are not followed, so even a link to a regular file rules the candidate out.
    const fs::file_status log = fs::symlink_status(place.log, error);
    if (log.type() != fs::file_type::not_found && log.type() != fs::file_type::regular) continue;
    places.push_back(std::move(place));
  }
  return places;
}

}  // namespace reelhaul
