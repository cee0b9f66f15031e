/*
 * Fills a FileIdentity from the stat family: stat follows links, lstat examines the link itself
 * and fstat takes an open descriptor. All three share one conversion, so identities of the same
 * file agree whichever way they were taken. On failure errno stays as the system call set it, for
 * the caller to read.
 */
#include <sys/stat.h>

#include "core/fs/file_identity.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

// Holds before 1970 too, as tv_nsec counts forward: -2 s and 500'000'000 ns give -1'500'000'000.
std::int64_t nanoseconds(const timespec& time) { return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

FileIdentity identity_of(const struct stat& info) {
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.file_id = static_cast<std::uint64_t>(info.st_ino);
  identity.size = static_cast<std::uint64_t>(info.st_size);
  identity.read_only = (info.st_mode & S_IWUSR) == 0;
  identity.folder = S_ISDIR(info.st_mode);
  identity.regular = S_ISREG(info.st_mode);
#ifdef __APPLE__
  identity.modified_ns = nanoseconds(info.st_mtimespec);
  identity.changed_ns = nanoseconds(info.st_ctimespec);
#else
  identity.modified_ns = nanoseconds(info.st_mtim);
  identity.changed_ns = nanoseconds(info.st_ctim);
#endif
  return identity;
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::string& path) {
  struct stat info {};
  if (::stat(to_fs_path(path).c_str(), &info) != 0) return std::nullopt;
  return identity_of(info);
}

std::optional<FileIdentity> entry_identity(const std::string& path) {
  struct stat info {};
  if (::lstat(to_fs_path(path).c_str(), &info) != 0) return std::nullopt;
  FileIdentity identity = identity_of(info);
  // Set only here, since stat reports a link's target; for a link, regular and folder are both
  // false.
  identity.symlink = S_ISLNK(info.st_mode);
  return identity;
}

int open_file_identity(int fd, FileIdentity& identity) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return -1;
  identity = identity_of(info);
  return 0;
}

}  // namespace reelhaul
