#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/fs/file_lock.h"
#include "core/util/errors.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

bool lock_without_waiting(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool claim_new_temp_file(int fd) {
  if (!lock_without_waiting(fd)) return false;
  // A clean-up that locked the file between its creation and our lock has unlinked it by now.
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_nlink > 0;
}

bool remove_unless_in_use(const std::string& path) {
  const std::string native = to_fs_path(path).native();
  const int fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened {};
  struct stat named {};
  // Locked, and still the file that the name stands for: nobody is writing it, and we remove
  // exactly what we looked at.
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && lock_without_waiting(fd) &&
      ::lstat(native.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
    removed = ::unlink(native.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

namespace {

bool lock_shared_without_waiting(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// The folders above `folder` (its canonical form, so that every spelling of it has the same ones),
// innermost first.
std::vector<std::string> folders_above(const std::string& folder) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::canonical(to_fs_path(folder), error);
  std::vector<std::string> above;
  if (error) return above;
  while (path.has_relative_path()) {
    path = path.parent_path();
    above.push_back(path.native());
  }
  return above;
}

}  // namespace

// The folder is locked exclusively and every folder above it shared: a run into a folder inside
// or around one that another run holds meets its lock, while runs into two sibling folders do not.
std::unique_ptr<FolderLock> FolderLock::try_acquire(const std::string& folder) {
  const std::string native = to_fs_path(folder).native();
  const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw_system_error(folder, errno);
  auto* held = new std::vector<int>{fd};
  const auto release = [held] {
    for (const int open : *held) ::close(open);
    delete held;
  };
  if (!lock_without_waiting(fd)) {
    const int error = errno;
    release();
    if (error == EWOULDBLOCK) return nullptr;
    throw_system_error(folder, error);
  }
  for (const std::string& above : folders_above(folder)) {
    // A folder above that cannot be opened (no access) cannot be a destination of another run.
    const int above_fd = ::open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (above_fd < 0) continue;
    held->push_back(above_fd);
    if (!lock_shared_without_waiting(above_fd)) {
      release();
      return nullptr;
    }
  }
  return std::unique_ptr<FolderLock>(new FolderLock(held));
}

FolderLock::~FolderLock() {
  auto* held = static_cast<std::vector<int>*>(handle_);
  for (const int fd : *held) ::close(fd);
  delete held;
}

bool has_file_system_flush() {
#ifdef __linux__
  return true;
#else
  return false;
#endif
}

void flush_file_systems(const std::vector<std::string>& folders) {
#ifdef __linux__
  std::vector<dev_t> flushed;
  for (const std::string& folder : folders) {
    const std::string native = to_fs_path(folder).native();
    const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw_system_error(folder, errno);
    struct stat info {};
    if (::fstat(fd, &info) == 0 && std::find(flushed.begin(), flushed.end(), info.st_dev) != flushed.end()) {
      ::close(fd);
      continue;
    }
    const int result = ::syncfs(fd);
    const int error = errno;
    ::close(fd);
    if (result < 0) throw_system_error(folder, error);
    flushed.push_back(info.st_dev);
  }
#else
  (void)folders;
#endif
}

}  // namespace reelhaul
