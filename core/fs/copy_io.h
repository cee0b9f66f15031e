#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/fs/file_identity.h"

namespace reelhaul {

// Files are copied through one buffer in chunks of this size.
inline constexpr std::size_t COPY_CHUNK_BYTES = 8'388'608;

// The file-system calls a copy makes, in the shape of the POSIX calls they stand for: each returns
// -1 and sets errno on failure. Tests replace members to inject failures. A collection makes
// several copies at once (core/collect/copy_ahead.h), so every member may be called from several threads.
struct CopyIo {
  std::function<int(const std::string& path)> open_source;  // read-only
  // Write-only; fails with EEXIST if present. The new file is claimed as being written by this
  // process (see claim_new_temp_file) for as long as it stays open.
  std::function<int(const std::string& path)> create_new;
  // Write-only, a new file without a name in `folder`, which link_new then names: until then no
  // other program can see it, and the system frees it when the program ends first. Empty where
  // the platform has no such files; fails (EOPNOTSUPP, EISDIR, EINVAL, ...) where the file system
  // has none, and the caller then creates a named file.
  std::function<int(const std::string& folder)> create_unnamed;
  // Gives the file without a name open as `fd` the name `to`, only where nothing stands there
  // (EEXIST otherwise). Present where create_unnamed is.
  std::function<int(int fd, const std::string& to)> link_new;
  std::function<std::int64_t(int fd, char* buffer, std::size_t size)> read;
  std::function<std::int64_t(int fd, const char* buffer, std::size_t size)> write;
  // The kernel's in-place copy of up to `size` bytes from the current offsets; 0 at the source's
  // end. Fails with ENOSYS, EXDEV, EINVAL or EOPNOTSUPP where it cannot serve, and the copy then
  // goes on with read and write.
  std::function<std::int64_t(int in_fd, int out_fd, std::size_t size)> copy_range;
  std::function<int(int fd)> close;
  // The identity of the open file `fd` (size and times included), as file_identity tells it.
  std::function<int(int fd, FileIdentity& identity)> identity;
  // Flushes the data written to `fd` to stable storage.
  std::function<int(int fd)> flush;
  // Gives `out_fd` the access and modification times of `in_fd` at full resolution, and makes it
  // read-only when the source is read-only.
  std::function<int(int in_fd, int out_fd)> copy_times_and_mode;
  std::function<int(const std::string& from, const std::string& to)> rename;
  // Renames only where nothing stands at `to`, in one operation: fails with EEXIST when something
  // does, and with EINVAL, ENOSYS or EOPNOTSUPP where the file system cannot promise that (the
  // caller then looks at `to` itself). Empty where the platform has no such call.
  std::function<int(const std::string& from, const std::string& to)> rename_new;
  std::function<int(const std::string& path)> remove;
  // Writes the file's data out to the storage device, so that a read around the cache then comes
  // from the device (a verified copy's read-back): with `wait` false it only starts the writes
  // (where the platform can), with `wait` true it returns once they are done. Promises nothing
  // about the file's name or metadata.
  std::function<int(int fd, bool wait)> write_back;
  // write_back for the bytes [offset, offset + length) alone (length 0: to the end), so that a copy
  // can be read back behind its writer. Empty where the platform has no such call: such a copy is
  // read back once its data is complete.
  std::function<int(int fd, std::uint64_t offset, std::uint64_t length, bool wait)> write_back_range;
  // Drops the system's cached pages of [offset, offset + length) of `fd` (length 0: to the end)
  // once they are written out, so that reading them next comes from the storage device. Present
  // where write_back_range is.
  std::function<int(int fd, std::uint64_t offset, std::uint64_t length)> drop_cached;
  // Opens a file read-only around the system's cache where the platform allows, so that its data
  // comes from the storage device. Reads from it need a buffer aligned to UNCACHED_READ_ALIGNMENT.
  std::function<int(const std::string& path)> open_uncached;
  // open_uncached for the file open as `fd`, one without a name too. Present where create_unnamed is.
  std::function<int(int fd)> reopen_uncached;
};

inline constexpr std::size_t UNCACHED_READ_ALIGNMENT = 4096;

// The real system calls.
const CopyIo& system_copy_io();

}  // namespace reelhaul
