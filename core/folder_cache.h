#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace reelhaul {

// Remembers, for one run of look-ups, which folders were found missing, so that a missing folder
// answers for every file below it with one look-up instead of one per file. Each folder is looked
// up at most once. Only a missing folder decides anything: a folder that exists (or whose look-up
// fails in another way) leaves its files to be looked up one by one.
class FolderCache {
 public:
  // True when no file can exist at the local path `file` because its folder, or a folder above
  // it, is missing.
  bool rules_out(std::string_view file);

 private:
  enum class State { Present, Missing, NotLookedUp };
  State state_of(std::string_view folder);

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, State, TextHash, std::equal_to<>> folders_;
};

}  // namespace reelhaul
