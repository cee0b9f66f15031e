#pragma once
#include <memory>
#include <string>
#include <vector>

namespace reelhaul {

// Advisory locks that keep two runs of the program from disturbing each other's files. A lock
// belongs to an open file and ends when it is closed, so the system releases the locks of a
// killed process.

// Marks a temporary file that was just created (and is still open as `fd`) as being written by
// this process. Returns false when another process's clean-up claimed the file in the meantime;
// the caller closes it and picks another name. (Windows: the handle, opened without delete
// sharing, already keeps other runs from removing the file.)
bool claim_new_temp_file(int fd);

// Removes the regular file at `path` unless a running process still holds it open as one of its
// temporary files. Never follows a symbolic link. Returns true when the file was removed.
bool remove_unless_in_use(const std::string& path);

// An exclusive lock on a destination folder, held for the whole of one collection, that also keeps
// other runs out of the folders inside it and the folders around it (a run into D/Video while
// another runs into D would mix their files). It leaves nothing on disk: on POSIX the folder is
// locked exclusively and the folders above it shared; on Windows named objects derived from the
// folders' full paths stand for those locks.
class FolderLock {
 public:
  // Takes the lock without waiting. Returns null when another process (or another run in this
  // one) holds it, or a lock of a folder inside or around it; throws ReelhaulError when the
  // folder cannot be opened.
  static std::unique_ptr<FolderLock> try_acquire(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  explicit FolderLock(void* handle) : handle_(handle) {}
  void* handle_;
};

// Whether flush_file_system makes everything written on a file system durable in one call
// (Linux's syncfs). Where it does not, each copy is flushed on its own before its rename.
bool has_file_system_flush();

// Flushes to stable storage what was written on the file systems that hold `folders`, once per
// file system. Throws ReelhaulError naming a folder and the cause.
void flush_file_systems(const std::vector<std::string>& folders);

}  // namespace reelhaul
