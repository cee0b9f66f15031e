#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/disk.h"

namespace reelhaul {

struct UniqueDest {
  std::string path;   // the destination to use
  bool skip = false;  // a file of that name and the source's size is already there
};

// Chooses the destination for `filename` in `dest_dir`: the name itself, else base_1.ext,
// base_2.ext, ... (the extension split by the media-path extension rule). The first candidate that
// is a regular file of the source's size counts as an earlier copy (skip). A folder or any other
// entry is numbered around; a symbolic link is never followed and never counts as an earlier
// copy: it is chosen, so that the copy replaces the link itself. Reads the source's size once;
// failures throw ReelhaulError naming the file. Looks the source and the candidates up on `disk`.
UniqueDest unique_dest(const std::string& dest_dir, std::string_view filename, const std::string& src,
                       Disk& disk = real_disk());

// True when `name` is `filename` or one of its numbered forms (both bare names), compared without
// case as path_key compares: the entries that unique_dest may look at for `filename`. Two names
// neither of which is such a form of the other never make unique_dest look at the same entry.
bool is_candidate_name(std::string_view name, std::string_view filename);

// A bare name in the forms is_candidate_name compares, for comparing one name many times.
struct NameKey {
  std::string whole;      // path_key of the name
  std::string stem;       // path_key of the part before the extension
  std::string extension;  // path_key of the extension (with its dot; maybe empty)
};
NameKey name_key(std::string_view filename);
bool is_candidate_name(const NameKey& name, const NameKey& filename);

// When `name` has the form of a numbered name (stem, "_", digits, extension): the path_key of the
// name it is a numbered form of, else nothing.
std::optional<std::string> numbered_from(const NameKey& name);

}  // namespace reelhaul
