// The file calls of a copy on Windows, in the POSIX shape that CopyIo describes: each file is a
// C runtime descriptor wrapping a Win32 handle, and each failure is an errno value.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <string>

#include "core/fs/copy_io.h"
#include "core/fs/file_identity.h"
#include "core/util/errors.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

// -1 with errno set from the thread's last Win32 error.
int fail_last_error() {
  errno = errno_of_system_error(static_cast<int>(GetLastError()));
  return -1;
}

std::wstring wide(const std::string& path) { return to_fs_path(path).wstring(); }

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int open_handle(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags, int crt_flags) {
  const HANDLE handle = CreateFileW(wide(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail_last_error();
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), crt_flags | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

std::int64_t read_some(int fd, char* buffer, std::size_t size) {
  const DWORD want = static_cast<DWORD>(size < 0x40000000 ? size : 0x40000000);
  DWORD got = 0;
  if (!ReadFile(handle_of(fd), buffer, want, &got, nullptr)) return fail_last_error();
  return got;
}

std::int64_t write_some(int fd, const char* buffer, std::size_t size) {
  const DWORD want = static_cast<DWORD>(size < 0x40000000 ? size : 0x40000000);
  DWORD written = 0;
  if (!WriteFile(handle_of(fd), buffer, want, &written, nullptr)) return fail_last_error();
  return written;
}

// The source's access and modification times (the creation time stays that of the copy) and,
// for a read-only source, the read-only attribute.
int copy_times_and_mode(int in_fd, int out_fd) {
  BY_HANDLE_FILE_INFORMATION source;
  if (!GetFileInformationByHandle(handle_of(in_fd), &source)) return fail_last_error();
  const HANDLE out = handle_of(out_fd);
  if (!SetFileTime(out, nullptr, &source.ftLastAccessTime, &source.ftLastWriteTime)) return fail_last_error();
  if ((source.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0) return 0;
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(out, FileBasicInfo, &basic, sizeof basic)) return fail_last_error();
  // Zero times leave the times as they are.
  basic.CreationTime.QuadPart = 0;
  basic.LastAccessTime.QuadPart = 0;
  basic.LastWriteTime.QuadPart = 0;
  basic.ChangeTime.QuadPart = 0;
  basic.FileAttributes = (basic.FileAttributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_READONLY;
  if (!SetFileInformationByHandle(out, FileBasicInfo, &basic, sizeof basic)) return fail_last_error();
  return 0;
}

// Replaces the entry at `to` (a file, or a symbolic link itself) with `from`.
int rename_replacing(const std::string& from, const std::string& to) {
  if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return fail_last_error();
  return 0;
}

// Moves `from` to `to` only where nothing stands at `to` (EEXIST otherwise): MoveFileExW without
// MOVEFILE_REPLACE_EXISTING is that in one step.
int rename_if_free(const std::string& from, const std::string& to) {
  if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), 0)) return fail_last_error();
  return 0;
}

// Removes a file; one of our temporary files may already carry the read-only attribute of its
// source, which Windows would refuse to delete.
int remove_file(const std::string& path) {
  const std::wstring name = wide(path);
  if (DeleteFileW(name.c_str())) return 0;
  const DWORD error = GetLastError();
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
      SetFileAttributesW(name.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) && DeleteFileW(name.c_str())) {
    return 0;
  }
  errno = errno_of_system_error(static_cast<int>(error));
  return -1;
}

int write_back(int fd, bool wait) {
  if (wait && !FlushFileBuffers(handle_of(fd))) return fail_last_error();
  return 0;
}

// Reads around the cache need sector-aligned buffers, sizes and offsets; a file system that
// refuses them gets an ordinary, cached open.
int open_uncached(const std::string& path) {
  constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const int fd = open_handle(path, GENERIC_READ, share, OPEN_EXISTING,
                             FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, _O_RDONLY);
  if (fd >= 0 || errno != EINVAL) return fd;
  return open_handle(path, GENERIC_READ, share, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, _O_RDONLY);
}

CopyIo make_system_io() {
  CopyIo io;
  io.open_source = [](const std::string& path) {
    return open_handle(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, _O_RDONLY);
  };
  // Delete sharing lets our own rename move the file while it is open; another run's clean-up
  // opens exclusively and so cannot take a file that is open here.
  io.create_new = [](const std::string& path) {
    return open_handle(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       _O_WRONLY);
  };
  io.read = read_some;
  io.write = write_some;
  // No in-place copy between two open handles: the copy goes through the buffer.
  io.copy_range = [](int, int, std::size_t) -> std::int64_t {
    errno = ENOSYS;
    return -1;
  };
  io.close = [](int fd) { return _close(fd); };
  io.flush = [](int fd) { return FlushFileBuffers(handle_of(fd)) ? 0 : fail_last_error(); };
  io.copy_times_and_mode = copy_times_and_mode;
  io.rename = rename_replacing;
  io.rename_new = rename_if_free;
  io.identity = open_file_identity;
  io.remove = remove_file;
  io.write_back = write_back;
  io.open_uncached = open_uncached;
  return io;
}

}  // namespace

const CopyIo& system_copy_io() {
  static const CopyIo io = make_system_io();
  return io;
}

}  // namespace reelhaul
