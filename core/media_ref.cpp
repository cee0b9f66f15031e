#include "core/media_ref.h"

#include <algorithm>
#include <system_error>

#include "core/case_map.h"
#include "core/messages.h"
#include "core/paths.h"

namespace reelhaul {
namespace {

template <size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// True when `path` names an existing regular file (links followed); `size` gets its size, or 0
// when the size cannot be read. A text holding a double quote or a NUL byte can name no file:
// the one is refused by Windows, the other would silently cut the path short.
bool regular_file_size(std::string_view path, std::uint64_t& size) {
  if (path.empty() || path.find('"') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
    return false;
  }
  std::error_code error;
  const std::filesystem::path file = to_fs_path(path);
  if (!std::filesystem::is_regular_file(file, error) || error) return false;
  const auto bytes = std::filesystem::file_size(file, error);
  size = error ? 0 : static_cast<std::uint64_t>(bytes);
  return true;
}

std::string with_backslashes(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

}  // namespace

std::string_view path_extension(std::string_view path) {
  const size_t last_separator = path.find_last_of("\\/");
  const std::string_view name = last_separator == std::string_view::npos ? path : path.substr(last_separator + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  if (name.find_first_not_of('.') >= dot) return {};  // only leading dots before it
  return name.substr(dot);
}

std::string_view category_folder(std::string_view extension) {
  const std::string lowered = lower_full(extension);
  if (contains(VIDEO_EXT, lowered)) return "Video";
  if (contains(AUDIO_EXT, lowered)) return "Audio";
  if (contains(IMAGE_EXT, lowered)) return "Images";
  return "Other";
}

void classify_refs(MediaRefList& refs, bool include_system) {
  static const std::array<std::string, SYSTEM_HINTS.size()> hints = [] {
    std::array<std::string, SYSTEM_HINTS.size()> converted;
    for (size_t i = 0; i < SYSTEM_HINTS.size(); ++i) converted[i] = with_backslashes(std::string(SYSTEM_HINTS[i]));
    return converted;
  }();
  for (MediaRef& ref : refs) {
    const std::string extension = lower_full(path_extension(ref.path));
    if (contains(CACHE_EXT, extension)) {
      ref.status = RefStatus::excluded;
      ref.note = NOTE_CACHE_FILE;
      continue;
    }
    if (!include_system) {
      const std::string comparison = with_backslashes(lower_full(ref.path));
      const bool in_system_area = std::any_of(hints.begin(), hints.end(), [&](const std::string& hint) {
        return comparison.find(hint) != std::string::npos;
      });
      if (in_system_area) {
        ref.status = RefStatus::excluded;
        ref.note = NOTE_SYSTEM_AREA;
        continue;
      }
    }
    std::uint64_t size = 0;
    if (regular_file_size(ref.path, size)) {
      ref.status = RefStatus::ok;
      ref.size = size;
    } else {
      ref.status = RefStatus::missing;
      ref.note = NOTE_NOT_FOUND;
    }
  }
}

}  // namespace reelhaul
