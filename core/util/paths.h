#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace reelhaul {

// --- Local paths (the platform's rules) ---

// The single place where UTF-8 text becomes a file-system path, and back.
std::filesystem::path to_fs_path(std::string_view utf8);
std::string from_fs_path(const std::filesystem::path& path);

// The platform's separator: "\" on Windows, "/" elsewhere.
char local_separator();

// True for a character that separates components in a local path ("\" and "/" on Windows,
// only "/" elsewhere).
bool is_local_separator(char c);

// Joins with one separator unless `folder` already ends with "\" or "/". An empty folder yields `name`.
std::string join_local(std::string_view folder, std::string_view name);

// The folder part of a local path (everything before its last separator); empty for a bare name.
std::string local_parent(std::string_view path);

// The last component of a local path without its extension (from its last dot; dots at the very
// start of the name do not count): "Edit" for ".../Edit.prproj", "my.edit" for "my.edit.prproj".
std::string local_stem(std::string_view path);

// Absolute in the platform's way: relative to the current folder, "." and ".." resolved lexically.
std::string absolute_local(std::string_view path);

// --- Project text paths (the same rules on every platform) ---

// The text after the last "\" or "/" (or after a drive's colon).
std::string_view base_name(std::string_view path);

// Comparison form: a leading "\\?\" removed, then every pair of backslashes (left to right,
// without overlap) made one.
std::string clean_path(std::string_view path);

// True when `path` lies inside `folder` or any of its subfolders (a folder is not inside itself).
bool is_under(std::string_view path, std::string_view folder);

// Lower-cased (per character) with every "/" turned into "\".
std::string path_key(std::string_view path);

}  // namespace reelhaul
