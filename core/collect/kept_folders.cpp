#include "core/collect/kept_folders.h"

#include "core/collect/portable_name.h"

namespace reelhaul {
namespace {

bool is_drive(std::string_view text) {
  return text.size() == 2 && text[1] == ':' &&
         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// The folder names of a path below its root, the file name left out.
std::vector<std::string_view> folder_names(std::string_view path) {
  // A path from a drive or a server is a Windows path: either separator counts. A Mac name may
  // hold a backslash, but a Mac path has neither root.
  const bool windows = path.starts_with("\\\\") || (path.size() >= 2 && is_drive(path.substr(0, 2)));
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && !(windows && path[i] == '\\')) continue;
    parts.push_back(path.substr(begin, i - begin));
    begin = i + 1;
  }
  std::size_t root = 0;
  if (windows && path.starts_with("\\\\")) {
    // \\?\D:\…, \\?\UNC\server\share\…, \\server\share\…: parts 0 and 1 are the empty lead.
    root = 2;
    if (parts.size() > root && (parts[root] == "?" || parts[root] == ".")) {
      ++root;
      if (parts.size() > root && parts[root] == "UNC")
        root += 3;  // UNC, server, share
      else
        ++root;  // the drive
    } else {
      root += 2;  // server, share
    }
  } else if (windows) {
    root = 1;  // the drive
  }
  std::vector<std::string_view> names;
  for (std::size_t i = root; i + 1 < parts.size(); ++i) {
    const std::string_view name = parts[i];
    if (name.empty() || name == "." || (windows && is_drive(name))) continue;
    if (name == "..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  return names;
}

}  // namespace

std::vector<std::string> kept_folders(std::string_view source_path, std::size_t levels, const VolumeRules& volume) {
  if (levels == 0) return {};
  const std::vector<std::string_view> names = folder_names(source_path);
  std::vector<std::string> kept;
  for (std::size_t i = names.size() > levels ? names.size() - levels : 0; i < names.size(); ++i) {
    std::string name = portable_name(names[i], volume);
    // A name no volume treats as a name of its own.
    if (name == "." || name == "..") name += "_";
    kept.push_back(std::move(name));
  }
  return kept;
}

}  // namespace reelhaul
