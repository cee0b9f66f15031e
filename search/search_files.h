#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/disk.h"
#include "core/util/cancel_flag.h"

namespace reelhaul {

// Folder names (lower case) that the name search never enters, at any depth.
inline constexpr std::array<std::string_view, 9> SKIPPED_FOLDER_NAMES{"windows",
                                                                      "programdata",
                                                                      "peak files",
                                                                      "$recycle.bin",
                                                                      "program files",
                                                                      "media cache files",
                                                                      "program files (x86)",
                                                                      "system volume information",
                                                                      "adobe premiere pro auto-save"};

// Called for every match: the entry's name as the file system stores it, and its full path.
using OnFoundFn = std::function<void(std::string_view name, std::string_view path)>;
// Called when the number of folders taken so far reaches a multiple of 100, with the folder
// about to be listed and that number.
using OnProgressFn = std::function<void(std::string_view folder, std::uint64_t count)>;

// Walks every folder below `roots` and reports each entry that is not a folder (files and
// symbolic links) whose name equals one of `names`, ignoring letter case (full Unicode
// lower-casing; whole names only). Returns the number of matches reported.
//
// The walk is depth-first from the last root backwards: all entries of a folder are examined
// before any of its subfolders is entered, and the subfolder listed last is entered first.
// Folders named in SKIPPED_FOLDER_NAMES are not entered, nor are symbolic links, junctions, or
// folders where another mounted file system begins. `cancel` is read before every folder and
// every entry. Folders and entries that cannot be read are passed over in silence; an
// exception from `on_progress`, or from `on_found` unless it is a file-system error, ends the
// search and reaches the caller. Folders are listed through `disk`.
std::uint64_t search_files(const std::vector<std::string>& roots, const std::vector<std::string>& names,
                           const CancelFlag* cancel = nullptr, OnFoundFn on_found = {}, OnProgressFn on_progress = {},
                           Disk& disk = real_disk());

}  // namespace reelhaul
