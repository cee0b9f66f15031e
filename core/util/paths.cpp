/*
 * Splits, joins and compares paths as text. The local functions follow the platform's own
 * separator, while base_name and path_key treat both slashes alike on every platform. For
 * is_under, both paths are made absolute and turned into keys, so that letter case and slash
 * direction do not matter.
 */
#include "core/util/paths.h"

#include "core/util/case_map.h"

namespace reelhaul {
namespace {

bool is_text_separator(char c) { return c == '\\' || c == '/'; }

bool has_drive_prefix(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string slashes_to_backslashes(std::string text) {
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

}  // namespace

std::string join_local(std::string_view folder, std::string_view name) {
  std::string out(folder);
  // An empty folder gives the bare name, not a path from the root.
  if (!out.empty() && !is_text_separator(out.back())) out += local_separator();
  out += name;
  return out;
}

std::string local_parent(std::string_view path) {
  size_t cut = path.size();
  while (cut > 0 && !is_local_separator(path[cut - 1])) --cut;
  if (cut == 0) {
    // A bare name; on Windows a drive prefix ("C:clip") stays as the folder.
    if (local_separator() == '\\' && has_drive_prefix(path)) return std::string(path.substr(0, 2));
    return {};
  }
  std::string_view head = path.substr(0, cut);
  size_t keep = head.size();
  while (keep > 0 && is_local_separator(head[keep - 1])) --keep;
  // A root keeps its separator: "/clip" gives "/", and on Windows "C:\clip" gives "C:\", because
  // "C:" alone would mean the current folder of that drive.
  const bool only_root = keep == 0 || (local_separator() == '\\' && keep == 2 && has_drive_prefix(head));
  return std::string(only_root ? head : head.substr(0, keep));
}

std::string local_stem(std::string_view path) {
  size_t cut = path.size();
  while (cut > 0 && !is_local_separator(path[cut - 1])) --cut;
  if (cut == 0 && local_separator() == '\\' && has_drive_prefix(path)) cut = 2;
  std::string_view name = path.substr(cut);
  const size_t dot = name.rfind('.');
  // Only a dot after some other character starts an extension: "clip.tar.gz" gives "clip.tar",
  // while ".profile" stays whole.
  if (dot != std::string_view::npos && name.find_first_not_of('.') < dot) name = name.substr(0, dot);
  return std::string(name);
}

// The result is a view into path and must not outlive its text. A path that ends in a separator
// gives an empty name.
std::string_view base_name(std::string_view path) {
  const size_t last = path.find_last_of("\\/");
  if (last != std::string_view::npos) return path.substr(last + 1);
  if (has_drive_prefix(path)) return path.substr(2);
  return path;
}

std::string clean_path(std::string_view path) {
  if (path.substr(0, 4) == "\\\\?\\") path.remove_prefix(4);
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    out += path[i];
    // Skips the second backslash of a pair, so two become one and four become two.
    if (path[i] == '\\' && i + 1 < path.size() && path[i + 1] == '\\') ++i;
  }
  return out;
}

std::string path_key(std::string_view path) { return lower_simple(slashes_to_backslashes(std::string(path))); }

bool is_under(std::string_view path, std::string_view folder) {
  const std::string inner = path_key(absolute_local(clean_path(path)));
  std::string outer = path_key(absolute_local(folder));
  while (!outer.empty() && outer.back() == '\\') outer.pop_back();
  // The separator check keeps "c:\media2" from counting as under "c:\media". The folder itself is
  // not under itself, and the size test also keeps the index in range.
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '\\';
}

}  // namespace reelhaul
