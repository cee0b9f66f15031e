#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/cancel_flag.h"

namespace reelhaul {

// Files are copied through one buffer in chunks of this size.
inline constexpr std::size_t COPY_CHUNK_BYTES = 8'388'608;

// Every file this program writes into a destination is first written under a name that starts
// with this prefix, in the same folder, and renamed to its final name only when complete. A file
// of this prefix that is still there was left by a killed run and may be removed.
inline constexpr std::string_view TEMP_PREFIX = ".reelhaul-part-";

// The file-system calls a copy makes, in the shape of the POSIX calls they stand for: each returns
// -1 and sets errno on failure. Tests replace members to inject failures.
struct CopyIo {
  std::function<int(const std::string& path)> open_source;  // read-only
  std::function<int(const std::string& path)> create_new;   // write-only; fails with EEXIST if present
  std::function<std::int64_t(int fd, char* buffer, std::size_t size)> read;
  std::function<std::int64_t(int fd, const char* buffer, std::size_t size)> write;
  // The kernel's in-place copy of up to `size` bytes from the current offsets; 0 at the source's
  // end. Fails with ENOSYS, EXDEV, EINVAL or EOPNOTSUPP where it cannot serve, and the copy then
  // goes on with read and write.
  std::function<std::int64_t(int in_fd, int out_fd, std::size_t size)> copy_range;
  std::function<int(int fd)> close;
  // Gives `out_fd` the access and modification times of `in_fd` at full resolution, and makes it
  // read-only when the source is read-only.
  std::function<int(int in_fd, int out_fd)> copy_times_and_mode;
  std::function<int(const std::string& from, const std::string& to)> rename;
  std::function<int(const std::string& path)> remove;
  // Writes the file's data out to the storage device, so that a read around the cache then comes
  // from the device (a verified copy's read-back): with `wait` false it only starts the writes
  // (where the platform can), with `wait` true it returns once they are done. Promises nothing
  // about the file's name or metadata.
  std::function<int(int fd, bool wait)> write_back;
  // Opens a file read-only around the system's cache where the platform allows, so that its data
  // comes from the storage device. Reads from it need a buffer aligned to UNCACHED_READ_ALIGNMENT.
  std::function<int(const std::string& path)> open_uncached;
};

inline constexpr std::size_t UNCACHED_READ_ALIGNMENT = 4096;

// The real system calls.
const CopyIo& system_copy_io();

// A fresh temporary name (TEMP_PREFIX, a random part, then the start of `filename`) for a file
// that is to become `filename`.
std::string temp_name_for(std::string_view filename);

// Creates a new, empty temporary file beside `final_path` (same folder, a fresh temp_name_for name),
// sets `temp` to its path and returns its descriptor. Throws ReelhaulError naming `final_path`.
int create_temp_beside(const std::string& final_path, const CopyIo& io, std::string& temp);

// Writes all of `bytes` to `fd` (short writes continued, interrupted writes retried).
// Throws ReelhaulError naming `name`.
void write_all(const CopyIo& io, int fd, std::string_view bytes, const std::string& name);

// Removes the files of our temporary prefix that a killed run left in `folder` (never following a
// symbolic link, never descending into a subfolder). Failures are ignored.
void remove_stale_temp_files(const std::string& folder);

// Throws ReelhaulError when the entry at `final_path` is the project file itself (the same file,
// or the same name), so that renaming onto it would replace the project. Does nothing when either
// does not exist or `project_path` is empty. A symbolic link at `final_path` counts as itself:
// renaming replaces the link, not its target.
void ensure_not_project_file(const std::string& final_path, const std::string& project_path);

// A copy under way: the source open for reading, its data going into a temporary file beside the
// destination. Until finish_copy has renamed that file, destroying the copy closes both files and
// removes the temporary one.
struct CopyInProgress {
  explicit CopyInProgress(const CopyIo& io) : io(&io) {}
  CopyInProgress(CopyInProgress&& other) noexcept;
  CopyInProgress& operator=(CopyInProgress&&) = delete;
  ~CopyInProgress();

  const CopyIo* io;
  int in = -1;
  int out = -1;
  std::string temp;
};

// The data step of a copy: opens src, creates the temporary file beside dst and copies in chunks,
// testing `cancel` (may be null) before every read, the last read that finds the end included.
// With `source_bytes` every chunk passes through the buffer (never the kernel's copy) and is shown
// to it, in order. Returns false when stopped. Failures throw ReelhaulError naming the file.
bool copy_data(const std::string& src, const std::string& dst, const CancelFlag* cancel, CopyInProgress& copy,
               const std::function<void(std::string_view chunk)>& source_bytes = {});

// The last step: the temporary file receives the source's times and read-only state, both files
// are closed, and it is renamed onto dst (replacing a file or a symbolic link there, never writing
// through one). `project_path`, when given, is the file that must never be replaced. Failures
// throw ReelhaulError naming the file.
void finish_copy(CopyInProgress& copy, const std::string& dst, const std::string& project_path = {});

// Copies src to dst: copy_data, then finish_copy. Returns true when complete, false when stopped;
// on a stop or a failure no file is left under either name.
bool _copy_file_cancellable(const std::string& src, const std::string& dst, const CancelFlag* cancel,
                            const CopyIo& io = system_copy_io(), const std::string& project_path = {});

}  // namespace reelhaul
