/*
 * Cuts the extension from a path and maps extensions to folder names through the header's lists.
 */
#include "core/media_ref.h"

#include <algorithm>

#include "core/util/case_map.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

template <size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

}  // namespace

// The result points into path and is valid only as long as its text.
std::string_view path_extension(std::string_view path) {
  const size_t last_separator = path.find_last_of("\\/");
  const std::string_view name = last_separator == std::string_view::npos ? path : path.substr(last_separator + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  // In "..mov" the first other character is at 2, after the last dot at 1, so the result is empty.
  if (name.find_first_not_of('.') >= dot) return {};  // only leading dots before it
  return name.substr(dot);
}

std::string_view category_folder(std::string_view extension) {
  // The lists hold lower case only.
  const std::string lowered = lower_full(extension);
  if (contains(VIDEO_EXT, lowered)) return "Video";
  if (contains(AUDIO_EXT, lowered)) return "Audio";
  if (contains(IMAGE_EXT, lowered)) return "Images";
  return "Other";
}

}  // namespace reelhaul
