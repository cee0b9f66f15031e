/*
 * Answers questions about paths from the real file system and turns each failure into an error
 * code or a FileKind. Plain look-ups go through std::filesystem, identities through file_identity
 * and entry_identity, and listings through list_local_folder. The identity functions return just
 * an empty optional on failure, so errno carries the cause: it is cleared before the call and read
 * right after it.
 */
#include "core/fs/disk.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "core/fs/dir_listing.h"
#include "core/fs/huge_pages.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;

std::error_code system_error_code(int errno_value) { return {errno_value, std::generic_category()}; }

FileKind kind_of(fs::file_type type) {
  switch (type) {
    case fs::file_type::not_found: return FileKind::missing;
    case fs::file_type::regular: return FileKind::regular;
    case fs::file_type::directory: return FileKind::folder;
    case fs::file_type::symlink: return FileKind::symlink;
    case fs::file_type::none:
    case fs::file_type::unknown: return FileKind::unknown;
    default: return FileKind::other;
  }
}

}  // namespace

FileStat RealDisk::stat(std::string_view path, Links links) {
  const fs::path entry = to_fs_path(path);
  FileStat result;
  const fs::file_status status =
      links == Links::follow ? fs::status(entry, result.error) : fs::symlink_status(entry, result.error);
  result.kind = kind_of(status.type());
  // A missing entry may come with an error and stays missing; an error with another kind means the
  // look-up itself failed.
  if (result.error && result.kind != FileKind::missing) result.kind = FileKind::unknown;
  return result;
}

std::uint64_t RealDisk::file_size(std::string_view path, std::error_code& error) {
  const std::uintmax_t size = fs::file_size(to_fs_path(path), error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

FileIdentity RealDisk::identity(std::string_view path, std::error_code& error) {
  // One look-up: a collection asks this of every source and every name it meets.
  errno = 0;
  const std::optional<FileIdentity> found = file_identity(std::string(path));
  if (!found) {
    // ENOENT stands in when the failed look-up left errno at zero.
    error = system_error_code(errno != 0 ? errno : ENOENT);
    return {};
  }
  if (!found->regular) {
    error = std::make_error_code(found->folder ? std::errc::is_a_directory : std::errc::not_supported);
    return {};
  }
  error.clear();
  return *found;
}

// Built from stat and identity, so a regular file costs two look-ups. If the second fails, for
// instance because the file vanished in between, the kind turns from regular to unknown and the
// error is the second one's. For other kinds the caller's identity is left as it was.
FileStat Disk::entry(std::string_view path, FileIdentity& identity) {
  FileStat found = stat(path, Links::keep);
  if (found.kind == FileKind::regular) {
    identity = this->identity(path, found.error);
    if (found.error) found.kind = FileKind::unknown;
  }
  return found;
}

FileStat RealDisk::entry(std::string_view path, FileIdentity& identity) {
  errno = 0;
  const std::optional<FileIdentity> found = entry_identity(std::string(path));
  FileStat result;
  if (!found) {
    const int cause = errno != 0 ? errno : EIO;
    result.error = system_error_code(cause);
    // ENOTDIR counts as missing too: for a/b where a is a plain file, nothing can exist at that
    // path.
    result.kind = cause == ENOENT || cause == ENOTDIR ? FileKind::missing : FileKind::unknown;
    return result;
  }
  identity = *found;
  result.kind = found->symlink   ? FileKind::symlink
                : found->regular ? FileKind::regular
                : found->folder  ? FileKind::folder
                                 : FileKind::other;
  return result;
}

bool RealDisk::list_folder(const std::string& folder, EntryVisitor visit) { return list_local_folder(folder, visit); }

std::error_code RealDisk::read_file(std::string_view path, std::string& bytes) {
  const fs::path file = to_fs_path(path);
  std::error_code error;
  // An error from this query is passed over, because is_directory then gives false and opening the
  // file reports the cause.
  if (fs::is_directory(file, error)) return system_error_code(EISDIR);
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) return system_error_code(errno ? errno : EIO);
  // One byte more than the file's size, so that the first read already meets the end; the buffer
  // only grows for a file that grew meanwhile (or whose size cannot be known).
  constexpr std::size_t UNKNOWN_SIZE_START = std::size_t{1} << 20;
  const auto expected = fs::file_size(file, error);
  bytes.clear();
  bytes.reserve(error ? UNKNOWN_SIZE_START : static_cast<std::size_t>(expected) + 1);
  // Called after reserve has settled the buffer's address and before resize writes to its memory
  // for the first time.
  prefer_huge_pages(bytes.data(), bytes.capacity());
  bytes.resize(bytes.capacity());
  std::size_t used = 0;
  while (true) {
    // Reached when a read filled the buffer without meeting the end. With 101 bytes reserved, a
    // file of 100 ends in the first read, while one grown to 150 fills the buffer and needs a
    // larger one. The size is at least 1 even for an empty file, so doubling always makes room.
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    in.read(bytes.data() + used, static_cast<std::streamsize>(bytes.size() - used));
    used += static_cast<std::size_t>(in.gcount());
    if (in.eof()) break;
    if (!in) return system_error_code(errno ? errno : EIO);
  }
  bytes.resize(used);
  return {};
}

Disk& real_disk() {
  static RealDisk disk;
  return disk;
}

}  // namespace reelhaul
