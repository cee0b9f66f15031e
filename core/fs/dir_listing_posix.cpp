#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#if defined(__linux__)
#include <sys/syscall.h>

#include <cstddef>
#include <cstring>
#endif

#include "core/fs/dir_listing.h"

namespace reelhaul {
namespace {

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The entry's kind as the listing gives it; asks the file system (without following a link)
// only when the listing does not say. False when the entry cannot be asked.
bool entry_kind(int folder_fd, const char* name, unsigned char type, EntryKind& kind) {
  if (type == DT_UNKNOWN) {
    struct stat info {};
    if (fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    kind = S_ISDIR(info.st_mode) ? EntryKind::folder : EntryKind::other;
  } else {
    kind = type == DT_DIR ? EntryKind::folder : EntryKind::other;
  }
  return true;
}

#if defined(__linux__)

// Linux: getdents64 straight into a buffer of our own. That spares the fstat and the buffer
// allocation that opendir makes for every folder.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

}  // namespace

bool list_local_folder(const std::string& folder, EntryVisitor visit) {
  const FdGuard fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return false;
  alignas(LinuxDirent64) char buffer[32 * 1024];
  for (;;) {
    const long length = syscall(SYS_getdents64, fd.get(), buffer, sizeof buffer);
    if (length == 0) return true;
    if (length < 0) return false;  // a failure partway: the rest is unknown
    for (long offset = 0; offset < length;) {
      const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + offset);
      offset += entry->d_reclen;
      if (is_dot_or_dot_dot(entry->d_name)) continue;
      EntryKind kind{};
      if (!entry_kind(fd.get(), entry->d_name, entry->d_type, kind)) continue;
      if (!visit(std::string_view(entry->d_name), kind)) return true;
    }
  }
}

#else

class FolderHandle {
 public:
  explicit FolderHandle(DIR* dir) : dir_(dir) {}
  ~FolderHandle() {
    if (dir_ != nullptr) closedir(dir_);
  }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

}  // namespace

bool list_local_folder(const std::string& folder, EntryVisitor visit) {
  const FolderHandle handle(opendir(folder.c_str()));
  if (handle.get() == nullptr) return false;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(handle.get());
    if (entry == nullptr) return errno == 0;  // the end, or a failure partway
    if (is_dot_or_dot_dot(entry->d_name)) continue;
    EntryKind kind{};
    if (!entry_kind(dirfd(handle.get()), entry->d_name, entry->d_type, kind)) continue;
    if (!visit(std::string_view(entry->d_name), kind)) return true;
  }
}

#endif

}  // namespace reelhaul
