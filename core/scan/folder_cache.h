#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/fs/disk.h"

namespace reelhaul {

// Remembers, for one run of look-ups, which folders were found missing, so that a missing folder
// answers for every file below it with one look-up instead of one per file. Each folder is looked
// up at most once. Only a missing folder decides anything: a folder that exists (or whose look-up
// fails in another way) leaves its files to be looked up one by one.
// The folder part of a local path: the text before its last separator, without the separators
// that end it; empty when there is none.
std::string_view folder_of(std::string_view path);

class FolderCache {
 public:
  // Folders are looked up on `disk`, which must outlive the cache.
  explicit FolderCache(Disk& disk = real_disk()) : disk_(&disk) {}

  // True when no file can exist at the local path `file` because its folder, or a folder above
  // it, is missing. Takes time linear in the path's length besides the look-ups.
  bool rules_out(std::string_view file);

 private:
  enum class State { Present, Missing, NotLookedUp };
  struct Level {
    std::size_t length;  // the folder is the path's first `length` bytes
    std::uint64_t hash;  // of those bytes
  };
  struct Entry {
    std::string folder;
    State state;
  };

  State settle(std::string_view path, const std::vector<Level>& levels);
  const State* find(std::string_view path, const Level& level) const;
  void remember(std::string_view path, const Level& level, State state);

  bool is_missing(std::string_view folder) const;

  Disk* disk_;
  // Keyed by the hash code of the folder's text, so that no text is ever hashed twice.
  std::unordered_map<std::uint64_t, std::vector<Entry>> folders_;
};

}  // namespace reelhaul
