/*
 * Fills a FileIdentity from an open Windows handle, converting times to Unix nanoseconds. A path
 * is opened just long enough to be examined, while a descriptor lends the handle it already has.
 * Reparse points are recognised by their attributes before anything is opened, because opening the
 * path would follow them. Failures to open are translated into errno values, which RealDisk in
 * disk.cpp reads.
 */
#include <windows.h>

#include <io.h>

#include <cerrno>

#include "core/fs/file_identity.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

// 100-nanosecond steps since 1601-01-01.
constexpr std::int64_t UNIX_EPOCH_STEPS = 116'444'736'000'000'000;

// One second after the Unix epoch is UNIX_EPOCH_STEPS + 10'000'000 steps, which gives
// 1'000'000'000 ns.
std::int64_t unix_ns(std::int64_t steps) { return (steps - UNIX_EPOCH_STEPS) * 100; }

std::int64_t steps_of(const FILETIME& time) {
  // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32.
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

bool identity_of(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  identity.device = info.dwVolumeSerialNumber;
  identity.file_id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  identity.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  identity.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  identity.regular = !identity.folder && GetFileType(handle) == FILE_TYPE_DISK;
  identity.modified_ns = unix_ns(steps_of(info.ftLastWriteTime));
  // The change time covers metadata as well; where the file system does not keep it, the last
  // write stands for it.
  FILE_BASIC_INFO basic;
  identity.changed_ns = GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)
                            ? unix_ns(basic.ChangeTime.QuadPart)
                            : identity.modified_ns;
  return true;
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::string& path) {
  // Asking for attributes only and sharing everything lets a file be examined while others read,
  // write or delete it. Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened at all.
  const HANDLE handle = CreateFileW(to_fs_path(path).wstring().c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // ENOENT is what makes RealDisk::entry report a missing entry; EACCES and EIO become unknown
    // there.
    errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND     ? ENOENT
            : error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES
                                                                               : EIO;
    return std::nullopt;
  }
  FileIdentity identity;
  const bool known = identity_of(handle, identity);
  CloseHandle(handle);
  if (!known) return std::nullopt;
  return identity;
}

std::optional<FileIdentity> entry_identity(const std::string& path) {
  // A reparse point (a link, a junction) is examined itself, never what it leads to.
  const DWORD attributes = GetFileAttributesW(to_fs_path(path).wstring().c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // Only the flags describe the link: device, file id, size and times stay zero, so they must
    // not be compared.
    FileIdentity link;
    link.regular = false;
    link.symlink = true;
    return link;
  }
  return file_identity(path);
}

int open_file_identity(int fd, FileIdentity& identity) {
  // The handle still belongs to fd, so it is not closed here.
  if (identity_of(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), identity)) return 0;
  errno = EIO;
  return -1;
}

}  // namespace reelhaul
