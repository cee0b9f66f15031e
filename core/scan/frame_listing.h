#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/fs/disk.h"
#include "core/scan/image_sequence.h"

// The folders of image sequences, each listed once, so that a run's frames are matched against
// the folder's names in memory instead of being looked up one by one: on a network share every
// look-up is a round trip, and a project may state far more frames than the folder holds.
namespace reelhaul {

// The form in which two names compare equal whenever a file system may take one for the other:
// Unicode normalisation undone (NFD), case folded (the simple mappings, the forms that Windows'
// upper-casing joins as well, and the dot of a capital İ dropped), dots and spaces at the end
// left out (Windows ignores them). Coarser than any one file system's rules: that costs a
// look-up that finds nothing, never a frame left out.
std::string loose_name_key(std::string_view name);

class FrameListings {
 public:
  // Folders are listed on `disk`, which must outlive this.
  explicit FrameListings(Disk& disk) : disk_(disk) {}

  // The frame numbers in [from, to) for which `folder` holds an entry other than a folder whose
  // name could be that frame's in the run of `first` (same stem, digit width and extension,
  // compared by loose_name_key), ascending. Nullopt when the folder cannot be listed, or when
  // `first` holds no frame number once compared so. Lists each folder once.
  std::optional<std::vector<std::uint64_t>> numbers(const std::string& folder, const FrameName& first,
                                                    std::uint64_t from, std::uint64_t to);

 private:
  struct Listing {
    bool listed = false;
    // By run (digit width, stem and extension in their loose forms): the numbers, ascending.
    std::unordered_map<std::string, std::vector<std::uint64_t>> runs;
  };

  const Listing& listing(const std::string& folder);

  Disk& disk_;
  std::unordered_map<std::string, Listing> folders_;
};

}  // namespace reelhaul
