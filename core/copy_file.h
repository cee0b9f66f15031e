#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel_flag.h"
#include "core/file_identity.h"

namespace reelhaul {

// Files are copied through one buffer in chunks of this size.
inline constexpr std::size_t COPY_CHUNK_BYTES = 8'388'608;

// Every file this program writes into a destination is first written under a temporary name in
// the same folder, and renamed to its final name only when complete. The name has one exact form:
// this prefix, TEMP_RANDOM_DIGITS lower-case hexadecimal digits, "-", then (the start of) the final
// name. Only a file of exactly that form can have been left by a killed run.
inline constexpr std::string_view TEMP_PREFIX = ".reelhaul-part-";
inline constexpr std::size_t TEMP_RANDOM_DIGITS = 16;

// The cause of a copy whose source was written to while it was read (a re-export, a recorder
// still writing, a file cut short): what was read is no state the source ever had as a whole.
inline constexpr std::string_view SOURCE_CHANGED_TEXT = "コピー中に元のファイルが変更されました";

// The file-system calls a copy makes, in the shape of the POSIX calls they stand for: each returns
// -1 and sets errno on failure. Tests replace members to inject failures. A collection makes
// several copies at once (core/copy_ahead.h), so every member may be called from several threads.
struct CopyIo {
  std::function<int(const std::string& path)> open_source;  // read-only
  // Write-only; fails with EEXIST if present. The new file is claimed as being written by this
  // process (see claim_new_temp_file) for as long as it stays open.
  std::function<int(const std::string& path)> create_new;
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

// Renames the complete temporary file `temp`, still open as `fd`, to `final_path` (after
// ensure_not_project_file), then closes it; clears `temp` and sets `fd` to -1 as each is done. A
// failure of the close removes `final_path` again. Throws ReelhaulError naming `final_path`.
void rename_open_temp(const CopyIo& io, int& fd, std::string& temp, const std::string& final_path,
                      const std::string& project_path);

// A free name to try next when a complete copy's name was taken meanwhile (by another program);
// empty to fail instead.
using RechooseFn = std::function<std::string()>;

// Renames the complete temporary file `temp`, still open as `fd`, to `final_path` without ever
// replacing what stands there: in one step where the file system can promise that
// (CopyIo::rename_new), else after a look. When the name is taken, the names `rechoose` gives
// are tried in turn. Closes the file as rename_open_temp does. Returns the name it took. Throws
// ReelhaulError naming the file.
std::string place_open_temp(const CopyIo& io, int& fd, std::string& temp, std::string final_path,
                            const std::string& project_path, const RechooseFn& rechoose = {});

// As rename_open_temp where `final_path` is known to be free, but the name is only taken while it
// is still free (CopyIo::rename_new): one round trip to the file system instead of a look and a
// rename. Returns false, with nothing changed, where that cannot be done or something stands at
// the name: the caller then looks and renames as before. Throws ReelhaulError naming `final_path`.
bool rename_open_temp_if_free(const CopyIo& io, int& fd, std::string& temp, const std::string& final_path);

// Writes all of `bytes` to `fd` (short writes continued, interrupted writes retried).
// Throws ReelhaulError naming `name`.
void write_all(const CopyIo& io, int fd, std::string_view bytes, const std::string& name);

// True when `name` (a bare file name) has exactly the form of our temporary names.
bool is_temp_name(std::string_view name);

// Removes the temporary files that a killed run left in `folder`: regular files whose name has
// exactly our form, that no running process still holds (see remove_unless_in_use) and that are
// not one of `referenced` (the files a project names, which are the user's whatever their name).
// Never follows a symbolic link, never descends into a subfolder; failures are ignored.
void remove_stale_temp_files(const std::string& folder, const std::vector<std::string>& referenced = {});

// Throws ReelhaulError when renaming onto `final_path` would replace the project file: the entry at
// `final_path` is the project's own name, or the file the project's name leads to through symbolic
// links. Does nothing when either does not exist or `project_path` is empty. A symbolic link or a
// second hard link at `final_path` is only a name: renaming replaces that name and leaves the
// project's data as it is.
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
  FileIdentity source;  // the source as it was when its copy began
};

// The data step of a copy: opens src, creates the temporary file beside dst and copies in chunks,
// testing `cancel` (may be null) before every read, the last read that finds the end included.
// A source that changed while it was read (other size, times or file, or an end before its size)
// fails with SOURCE_CHANGED_TEXT.
// With `source_bytes` every chunk passes through the buffer (never the kernel's copy) and is shown
// to it, in order. `copied` (may be empty) hears the bytes copied so far after every chunk.
// Returns false when stopped. Failures throw ReelhaulError naming the file.
using CopiedBytesFn = std::function<void(std::uint64_t copied)>;
bool copy_data(const std::string& src, const std::string& dst, const CancelFlag* cancel, CopyInProgress& copy,
               const std::function<void(std::string_view chunk)>& source_bytes = {},
               const CopiedBytesFn& copied = {});

// The last step but the rename: the temporary file receives the source's times and read-only
// state, the source is closed, and where no flush of the whole destination follows the run the
// data is flushed. Failures throw ReelhaulError naming dst.
void finish_data(CopyInProgress& copy, const std::string& dst);

// The last step: finish_data, then the temporary file takes the name dst while still open, never
// replacing anything there (see place_open_temp; names from `rechoose` when dst was taken).
// `project_path`, when given, is the file that must never be replaced. Returns the name taken.
// Failures throw ReelhaulError naming the file.
std::string finish_copy(CopyInProgress& copy, const std::string& dst, const std::string& project_path = {},
                        const RechooseFn& rechoose = {});

// Copies src to dst: copy_data, then finish_copy. Returns true when complete, false when stopped;
// on a stop or a failure no file is left under either name, and nothing at dst is replaced.
bool copy_file(const std::string& src, const std::string& dst, const CancelFlag* cancel,
                            const CopyIo& io = system_copy_io(), const std::string& project_path = {},
                            const CopiedBytesFn& copied = {});

}  // namespace reelhaul
