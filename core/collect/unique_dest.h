#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/fs/disk.h"
#include "core/fs/file_identity.h"
#include "core/media_ref.h"

namespace reelhaul {

struct UniqueDest {
  std::string path;   // the destination to use
  bool skip = false;  // the file there already holds the source's bytes: nothing to copy
  DestReason reason = DestReason::own_name;
  bool stopped = false;  // the run was stopped while a candidate was being confirmed
};

// The names this run has given out in a destination, with the source each one holds, and the
// names it keeps for its own outputs (report, relinked copy). Compared as path_key compares, so
// that names one case-insensitive volume holds as one are one here too.
class RunNames {
 public:
  void reserve(const std::string& path);
  void give(const std::string& path, const FileIdentity& source);
  // Null when the run has not given the name out; else the source it holds, or null source for a
  // reserved name.
  struct Given {
    bool reserved = false;
    FileIdentity source;
  };
  const Given* find(const std::string& path) const;
  bool is_reserved(const std::string& path) const;

 private:
  std::unordered_map<std::string, Given> given_;
};

// What makes a file found at a destination name count as the copy of a source.
struct Sameness {
  // Modification times this close count as equal: the destination keeps times to this step.
  std::int64_t time_tolerance_ns = 0;
  // The run's names (may be null: none given yet). Read only.
  const RunNames* run = nullptr;
  // A further test of a file that agrees in name, size and time (a verified run compares hashes):
  // true when it holds the source's bytes, false when not, nullopt when the run was stopped.
  std::function<std::optional<bool>(const std::string& candidate)> confirm;
  // Only a free name will do (a copy is complete and its name was taken meanwhile).
  bool free_only = false;
  // The folder does not exist yet: nothing but the run's own names can stand in it, and the disk
  // is not asked (a network share answers each look-up with a round trip).
  bool folder_missing = false;
};

// `filename` numbered n: "_n" before its extension (`clip_2.mov`), the form of every numbered name;
// n 0 gives the name itself.
std::string numbered_name(std::string_view filename, std::uint64_t n);

// Chooses the destination for `filename` in `dest_dir`, for the source file `source`: the name
// itself, else base_1.ext, base_2.ext, ... (the extension split by the media-path extension rule).
// A candidate holds the source's bytes (skip) when this run gave it to the same file, or, for a
// name the run has not given out, when it is a regular file of the source's size whose
// modification time equals the source's within the tolerance (and `confirm` agrees). Any other
// entry is numbered around: a folder, a symbolic link (never followed, never replaced), a file of
// another size or time, a name the run gave to another source or keeps for itself. Failures throw
// ReelhaulError naming the file. Looks the candidates up on `disk`.
UniqueDest unique_dest(const std::string& dest_dir, std::string_view filename, const FileIdentity& source,
                       const Sameness& sameness, Disk& disk = real_disk());

// As above, the source looked up on `disk` first (a failure throws ReelhaulError naming it).
UniqueDest unique_dest(const std::string& dest_dir, std::string_view filename, const std::string& src,
                       const Sameness& sameness = {}, Disk& disk = real_disk());

// Whether the regular file `found` at a destination name can be an earlier copy of `source`:
// the same size, and modification times within `tolerance_ns`.
bool agrees_with(const FileIdentity& found, const FileIdentity& source, std::int64_t tolerance_ns);

}  // namespace reelhaul
