#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/disk.h"

namespace reelhaul {

struct FileFacts {
  bool regular_file = false;  // an existing regular file (links followed); a folder does not count
  std::uint64_t size = 0;     // its size; 0 for anything else
  // The file's path as the file system spells it, when that differs from the path asked for in
  // the Unicode normalisation of some of its names ("e" and a combining accent on disk for "é"
  // in the project); empty when the path asked for is the file's own.
  std::string spelling;
};

struct LookupOptions {
  // Look-ups that are slow on average (a network mount, a disk that seeks) are spread over this
  // many threads once the first few have shown it, and a few thousand or more from the start;
  // 1 keeps every look-up on the calling thread.
  std::size_t workers = 8;
  // Above this average time per look-up, in microseconds, the rest goes to the workers.
  double slow_lookup_us = 50;
};

// Looks each project text path up on disk, the facts in the order of `paths`. A path holding a NUL
// byte names no file (it would cut the path short), nor on Windows one holding a double quote,
// which Windows refuses in a name. A missing folder answers for all its files (FolderCache).
// Where a path with characters outside ASCII names no file, its names are looked for in their
// other normalisation forms, folder by folder (each folder listed at most once per call); a path
// that names a file costs no more than its one look-up. Looks up through `disk` and changes
// nothing on it.
std::vector<FileFacts> look_up_files(std::span<const std::string_view> paths, const LookupOptions& options = {},
                                     Disk& disk = real_disk());

}  // namespace reelhaul
