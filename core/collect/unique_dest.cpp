/*
 * Picks the name a source file gets in a destination folder, or finds that a file there already
 * serves as its copy. RunNames holds what the run has given out or reserved, and unique_dest
 * consults it through Sameness before it turns to the disk, trying numbered names until one is
 * free or matches. The choice is not recorded here: until the caller passes it to give, a later
 * call does not know of it.
 */
#include "core/collect/unique_dest.h"

#include <system_error>

#include "core/media_ref.h"
#include "core/util/errors.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

[[noreturn]] void throw_fs_error(std::string_view path, const std::error_code& error) {
  throw ReelhaulError(system_message(path, error));
}

}  // namespace

void RunNames::reserve(const std::string& path) { given_[path_key(path)] = Given{true, {}}; }

// A reservation outlasts this call, while a name given out before takes the new source.
void RunNames::give(const std::string& path, const FileIdentity& source) {
  Given& given = given_[path_key(path)];
  if (!given.reserved) given.source = source;
}

const RunNames::Given* RunNames::find(const std::string& path) const {
  const auto found = given_.find(path_key(path));
  return found == given_.end() ? nullptr : &found->second;
}

bool RunNames::is_reserved(const std::string& path) const {
  const Given* given = find(path);
  return given != nullptr && given->reserved;
}

bool agrees_with(const FileIdentity& found, const FileIdentity& source, std::int64_t tolerance_ns) {
  if (found.size != source.size) return false;
  // The smaller time is subtracted from the larger, so the order of the two files does not matter.
  // A gap of exactly the tolerance still agrees.
  const std::int64_t apart = found.modified_ns > source.modified_ns ? found.modified_ns - source.modified_ns
                                                                    : source.modified_ns - found.modified_ns;
  return apart <= tolerance_ns;
}

UniqueDest unique_dest(const std::string& dest_dir, std::string_view filename, const std::string& src,
                       const Sameness& sameness, Disk& disk) {
  std::error_code error;
  const FileIdentity source = disk.identity(src, error);
  if (error) throw_fs_error(src, error);
  return unique_dest(dest_dir, filename, source, sameness, disk);
}

std::string numbered_name(std::string_view filename, std::uint64_t n) {
  if (n == 0) return std::string(filename);
  const std::string_view extension = path_extension(filename);
  std::string name(filename.substr(0, filename.size() - extension.size()));
  name += '_';
  name += std::to_string(n);
  name += extension;
  return name;
}

UniqueDest unique_dest(const std::string& dest_dir, std::string_view filename, const FileIdentity& source,
                       const Sameness& sameness, Disk& disk) {
  UniqueDest chosen;
  chosen.path = join_local(dest_dir, filename);
  for (std::uint64_t n = 1;; ++n) {
    // Why the source's own name would not do, for the report.
    DestReason numbered = DestReason::numbered_other;
    const RunNames::Given* given = sameness.run != nullptr ? sameness.run->find(chosen.path) : nullptr;
    if (given != nullptr) {
      // A reserved name has no source to match, and free_only rules out reuse, so both go on to
      // the next number.
      if (!given->reserved && !sameness.free_only && given->source.same_file(source)) {
        chosen.skip = true;
        chosen.reason = DestReason::same_source;
        return chosen;
      }
      numbered = DestReason::numbered_run;
    } else if (sameness.folder_missing) {
      return chosen;
    } else {
      FileIdentity found;
      const FileStat entry = disk.entry(chosen.path, found);
      // Tested before the error, so that a missing entry counts as a free name and not as a
      // failure.
      if (entry.kind == FileKind::missing) return chosen;
      if (entry.error) throw_fs_error(chosen.path, entry.error);
      if (entry.kind == FileKind::regular && !sameness.free_only) {
        if (agrees_with(found, source, sameness.time_tolerance_ns)) {
          // Without a confirm, agreement in size and time is enough. An answer of false falls
          // through to the next number.
          const std::optional<bool> same = sameness.confirm ? sameness.confirm(chosen.path) : true;
          if (!same) {
            // The path is then just the candidate under test, not a destination to write to.
            chosen.stopped = true;
            return chosen;
          }
          if (*same) {
            chosen.skip = true;
            chosen.reason = DestReason::earlier_copy;
            return chosen;
          }
        }
      }
    }
    // Only the plain name's obstacle is kept: if the run gave out clip.mov and a foreign file
    // holds clip_1.mov, clip_2.mov still reports numbered_run. A match found later replaces the
    // reason.
    if (n == 1) chosen.reason = numbered;
    chosen.path = join_local(dest_dir, numbered_name(filename, n));
  }
}

}  // namespace reelhaul
