#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace reelhaul {

// What tells one file from another, and one state of a file from a later one.
struct FileIdentity {
  std::uint64_t device = 0;   // the volume (st_dev; the volume serial number on Windows)
  std::uint64_t file_id = 0;  // the file on it (st_ino; the file index on Windows)
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // last change of the data, ns since the Unix epoch
  std::int64_t changed_ns = 0;   // last change of the data or the metadata (ctime; Windows: ChangeTime)
  bool read_only = false;        // no write permission for its owner (Windows: the read-only attribute)
  bool folder = false;           // a folder rather than a file
  bool regular = true;           // a regular file (not a folder, device, pipe, ...)
  bool symlink = false;          // a symbolic link itself (only from entry_identity)

  // The same file, under whatever name: the same device and file id.
  bool same_file(const FileIdentity& other) const { return device == other.device && file_id == other.file_id; }
  // The file has not been written to since `earlier` was taken.
  bool unchanged_since(const FileIdentity& earlier) const {
    return same_file(earlier) && size == earlier.size && modified_ns == earlier.modified_ns &&
           changed_ns == earlier.changed_ns;
  }
};

// The identity of the file at `path` (symbolic links followed); nullopt when it cannot be examined.
std::optional<FileIdentity> file_identity(const std::string& path);

// The identity of the entry at `path` itself, a symbolic link not followed; nullopt with errno set
// when it cannot be examined.
std::optional<FileIdentity> entry_identity(const std::string& path);

// The identity of the file open as `fd` (a descriptor of CopyIo); -1 with errno set on failure.
int open_file_identity(int fd, FileIdentity& identity);

}  // namespace reelhaul
