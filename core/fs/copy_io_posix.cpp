#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/fs/copy_io.h"
#include "core/fs/file_identity.h"
#include "core/fs/file_lock.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

const char* native(const std::string& path, std::string& storage) {
  storage = to_fs_path(path).native();
  return storage.c_str();
}

#ifdef __APPLE__
timespec access_time(const struct stat& info) { return info.st_atimespec; }
timespec modification_time(const struct stat& info) { return info.st_mtimespec; }
#else
timespec access_time(const struct stat& info) { return info.st_atim; }
timespec modification_time(const struct stat& info) { return info.st_mtim; }
#endif

int rename_if_free(const std::string& from, const std::string& to) {
  std::string from_storage;
  std::string to_storage;
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  return ::renameat2(AT_FDCWD, native(from, from_storage), AT_FDCWD, native(to, to_storage), RENAME_NOREPLACE);
#elif defined(__APPLE__) && defined(RENAME_EXCL)
  return ::renamex_np(native(from, from_storage), native(to, to_storage), RENAME_EXCL);
#else
  (void)from;
  (void)to;
  errno = ENOSYS;
  return -1;
#endif
}

std::int64_t kernel_copy(int in_fd, int out_fd, std::size_t size) {
#ifdef __linux__
  return ::copy_file_range(in_fd, nullptr, out_fd, nullptr, size, 0);
#else
  (void)in_fd;
  (void)out_fd;
  (void)size;
  errno = ENOSYS;
  return -1;
#endif
}

int write_back(int fd, bool wait) {
#ifdef __linux__
  // Writing the dirty pages out (and waiting for them) is all a read-back needs; fdatasync would
  // add a journal commit and a device cache flush for every file.
  const unsigned flags =
      wait ? SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER : SYNC_FILE_RANGE_WRITE;
  if (::sync_file_range(fd, 0, 0, flags) == 0) return 0;
  if (errno != ENOSYS && errno != EINVAL && errno != ESPIPE && errno != EOPNOTSUPP) return -1;
  return wait ? ::fdatasync(fd) : 0;
#else
  return wait ? ::fsync(fd) : 0;
#endif
}

#ifdef __linux__
int write_back_range(int fd, std::uint64_t offset, std::uint64_t length, bool wait) {
  const unsigned flags =
      wait ? SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER : SYNC_FILE_RANGE_WRITE;
  if (::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), flags) == 0) return 0;
  if (errno != ENOSYS && errno != EINVAL && errno != ESPIPE && errno != EOPNOTSUPP) return -1;
  return wait ? ::fdatasync(fd) : 0;
}

int drop_cached(int fd, std::uint64_t offset, std::uint64_t length) {
  // posix_fadvise returns the error rather than setting errno.
  const int error = ::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
  if (error == 0) return 0;
  errno = error;
  return -1;
}
#endif

int open_uncached(const std::string& path) {
  std::string storage;
  const int fd = ::open(native(path, storage), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
#ifdef __APPLE__
  ::fcntl(fd, F_NOCACHE, 1);
#else
  // Clean pages are dropped, so the reads that follow come from the device.
  // Then the device is asked for the data at once, so that the reads of several files overlap.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
#endif
  return fd;
}

#if defined(__linux__) && defined(O_TMPFILE)
int create_unnamed(const std::string& folder) {
  // Without the privilege to link a descriptor itself, a file without a name is named through
  // /proc; where that is missing too, none is made.
  static const bool can_name = ::access("/proc/self/fd", X_OK) == 0;
  if (!can_name) {
    errno = EOPNOTSUPP;
    return -1;
  }
  std::string storage;
  return ::open(native(folder.empty() ? std::string(".") : folder, storage), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

int link_new(int fd, const std::string& to) {
  std::string storage;
  const char* target = native(to, storage);
  if (::linkat(fd, "", AT_FDCWD, target, AT_EMPTY_PATH) == 0) return 0;
  // Linking a descriptor itself takes a privilege (ENOENT without it); its /proc name does not.
  if (errno != ENOENT && errno != EPERM) return -1;
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, target, AT_SYMLINK_FOLLOW);
}
#endif

int copy_times_and_mode(int in_fd, int out_fd) {
  struct stat source {};
  if (::fstat(in_fd, &source) < 0) return -1;
  const timespec times[2] = {access_time(source), modification_time(source)};
  if (::futimens(out_fd, times) < 0) return -1;
  if ((source.st_mode & S_IWUSR) != 0) return 0;
  struct stat copy {};
  if (::fstat(out_fd, &copy) < 0) return -1;
  if (::fchmod(out_fd, copy.st_mode & 07777 & ~mode_t{0222}) == 0) return 0;
  // A file system without permissions (FAT through some drivers) refuses the change: the copy is
  // complete all the same, and the run reports that the flag could not be kept.
  if (errno == ENOSYS || errno == EPERM || errno == EOPNOTSUPP || errno == ENOTSUP) return 0;
  return -1;
}

int flush_data(int fd) {
#ifdef __APPLE__
  // fsync leaves the data in the drive's cache on macOS; F_FULLFSYNC asks for the medium.
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
  return ::fsync(fd);
#else
  return ::fdatasync(fd);
#endif
}

CopyIo make_system_io() {
  CopyIo io;
  io.open_source = [](const std::string& path) {
    std::string storage;
    // Without waiting: a pipe that took a file's place would wait for a writer forever (the copy
    // then refuses it as no regular file).
    return ::open(native(path, storage), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  };
  io.create_new = [](const std::string& path) {
    std::string storage;
    const int fd = ::open(native(path, storage), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || claim_new_temp_file(fd)) return fd;
    // Claimed by another run's clean-up, which removes it: the caller picks another name.
    ::close(fd);
    errno = EEXIST;
    return -1;
  };
  io.read = [](int fd, char* buffer, std::size_t size) -> std::int64_t { return ::read(fd, buffer, size); };
  io.write = [](int fd, const char* buffer, std::size_t size) -> std::int64_t { return ::write(fd, buffer, size); };
#if defined(__linux__) && defined(O_TMPFILE)
  io.create_unnamed = create_unnamed;
  io.link_new = link_new;
  io.reopen_uncached = [](int fd) { return open_uncached("/proc/self/fd/" + std::to_string(fd)); };
#endif
  io.copy_range = kernel_copy;
  io.close = [](int fd) { return ::close(fd); };
  io.identity = open_file_identity;
  io.flush = flush_data;
  io.copy_times_and_mode = copy_times_and_mode;
  io.rename = [](const std::string& from, const std::string& to) {
    std::string from_storage;
    std::string to_storage;
    return ::rename(native(from, from_storage), native(to, to_storage));
  };
  io.rename_new = rename_if_free;
  io.remove = [](const std::string& path) {
    std::string storage;
    return ::unlink(native(path, storage));
  };
  io.write_back = write_back;
  io.open_uncached = open_uncached;
#ifdef __linux__
  // Elsewhere no call writes out or drops part of a file: a copy is read back whole.
  io.write_back_range = write_back_range;
  io.drop_cached = drop_cached;
#endif
  return io;
}

}  // namespace

const CopyIo& system_copy_io() {
  static const CopyIo io = make_system_io();
  return io;
}

}  // namespace reelhaul
