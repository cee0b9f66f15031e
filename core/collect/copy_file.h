#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/copy_io.h"
#include "core/fs/file_identity.h"
#include "core/messages.h"
#include "core/util/cancel_flag.h"

namespace reelhaul {

// Every file this program writes into a destination is first written under a temporary name in
// the same folder, and renamed to its final name only when complete. The name has one exact form:
// this prefix, TEMP_RANDOM_DIGITS lower-case hexadecimal digits, "-", then (the start of) the final
// name. Only a file of exactly that form can have been left by a killed run.
inline constexpr std::string_view TEMP_PREFIX = ".reelhaul-part-";
inline constexpr std::size_t TEMP_RANDOM_DIGITS = 16;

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

// A temporary file without a name is named instead of renamed (CopyIo::link_new), in one step
// that never replaces anything; the functions below take it as an empty `temp`.
//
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
//
// With `unnamed` the data goes, where the file system has them, into a file without a name in the
// destination's folder (CopyIo::create_unnamed; `temp` then stays empty), which finish_copy names
// in one step that never replaces anything. No name is made and renamed, and a killed run leaves
// nothing behind. A copy that is to be read back by its name (a verified one) keeps a named file.
struct CopyInProgress {
  explicit CopyInProgress(const CopyIo& io, bool unnamed = false) : io(&io), unnamed(unnamed) {}
  CopyInProgress(CopyInProgress&& other) noexcept;
  CopyInProgress& operator=(CopyInProgress&&) = delete;
  ~CopyInProgress();

  const CopyIo* io;
  bool unnamed;
  int in = -1;
  int out = -1;
  std::string temp;
  FileIdentity source;  // the source as it was when its copy began
};

// The data step of a copy: opens src, creates the temporary file beside dst and copies in chunks,
// testing `cancel` (may be null) before every read, the last read that finds the end included.
// A source that changed while it was read (other size, times or file, or an end before its size)
// fails with SOURCE_CHANGED_TEXT (core/messages.h): what was read is no state the source ever
// had as a whole.
// With `source_bytes` every chunk passes through the buffer (never the kernel's copy) and is shown
// to it, in order. `copied` (may be empty) hears the bytes copied so far after every chunk.
// Returns false when stopped. Failures throw ReelhaulError naming the file.
using CopiedBytesFn = std::function<void(std::uint64_t copied)>;
bool copy_data(const std::string& src, const std::string& dst, const CancelFlag* cancel, CopyInProgress& copy,
               const std::function<void(std::string_view chunk)>& source_bytes = {}, const CopiedBytesFn& copied = {});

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
