#pragma once
#include <filesystem>
#include <unordered_map>

namespace reelhaul {

// Remembers, for one run of look-ups, which folders were found missing, so that a missing folder
// answers for every file below it with one look-up instead of one per file. Each folder is looked
// up at most once. Only a missing folder decides anything: a folder that exists (or whose look-up
// fails in another way) leaves its files to be looked up one by one.
class FolderCache {
 public:
  // True when no file can exist at `file` because its folder, or a folder above it, is missing.
  bool rules_out(const std::filesystem::path& file);

 private:
  enum class State { Present, Missing };
  State state_of(const std::filesystem::path& folder);
  bool known_missing_above(const std::filesystem::path& folder) const;

  std::unordered_map<std::filesystem::path::string_type, State> folders_;
};

}  // namespace reelhaul
