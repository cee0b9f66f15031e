#pragma once
#include <string>
#include <string_view>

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
// failures throw ReelhaulError naming the file.
UniqueDest unique_dest(const std::string& dest_dir, std::string_view filename, const std::string& src);

}  // namespace reelhaul
