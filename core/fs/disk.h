#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "core/fs/file_identity.h"

namespace reelhaul {

// What a look-up finds at a path.
enum class FileKind : unsigned char {
  missing,  // nothing there: the entry, or a folder on its way, does not exist
  regular,  // a regular file
  folder,
  symlink,  // a symbolic link (only when links are not followed)
  other,    // a device, a pipe, a socket, ...
  unknown,  // the look-up failed for another cause (no access, not ready, ...)
};

// Whether a look-up reports a symbolic link itself or what it leads to.
enum class Links : unsigned char { follow, keep };

struct FileStat {
  FileKind kind = FileKind::missing;
  std::error_code error;  // why the look-up failed: set when the kind is missing or unknown
};

// What a folder listing says about one entry.
enum class EntryKind : unsigned char {
  folder,  // a real folder: not a symbolic link, not a junction or other reparse point
  other,   // a file, a symbolic link of any kind, a junction, a device, ...
};

// A non-owning reference to a callable bool(std::string_view name, EntryKind kind).
class EntryVisitor {
 public:
  template <class F>
  EntryVisitor(F& visit)  // NOLINT: meant to convert implicitly from a lambda
      : object_(&visit), call_([](void* object, std::string_view name, EntryKind kind) {
          return (*static_cast<F*>(object))(name, kind);
        }) {}
  bool operator()(std::string_view name, EntryKind kind) const { return call_(object_, name, kind); }

 private:
  void* object_;
  bool (*call_)(void*, std::string_view, EntryKind);
};

// What classification, destination naming and the name search ask of the file system: a small
// interface so that their logic can be driven by a disk held in memory. The copy itself has a
// seam of its own (CopyIo, core/collect/copy_file.h). Paths are local paths in UTF-8. A scan looks files
// up from several threads at once, so every member may be called from several threads.
class Disk {
 public:
  virtual ~Disk() = default;

  // What is at `path`.
  virtual FileStat stat(std::string_view path, Links links) = 0;

  // The size of the regular file at `path` (links followed). Fails (sets `error`, returns 0) for
  // anything else: nothing there, a folder (is_a_directory), any other kind (not_supported).
  virtual std::uint64_t file_size(std::string_view path, std::error_code& error) = 0;

  // The identity of the regular file at `path` (links followed), which tells whether two names
  // lead to one file and whether a file has changed. Fails as file_size does.
  virtual FileIdentity identity(std::string_view path, std::error_code& error) = 0;

  // What is at `path` itself (a link not followed) and, for a regular file, its identity: what
  // destination naming asks of every name it meets, in one look-up where the system allows.
  virtual FileStat entry(std::string_view path, FileIdentity& identity);

  // Lists `folder` in the order the file system gives, "." and ".." left out, calling
  // `visit(name, kind)` for each entry until it returns false. The kind comes from the listing
  // itself; only where the file system does not tell it is the entry asked (without following a
  // link), and an entry that cannot be asked is passed over. Returns false when the folder cannot
  // be opened (missing, not a folder, no access, not ready) or its listing failed partway (what was
  // visited by then was there; what was not may be there too). Exceptions from `visit` pass
  // through; the folder is closed either way.
  virtual bool list_folder(const std::string& folder, EntryVisitor visit) = 0;

  // The whole content of the file at `path` into `bytes`; on failure the cause as a system error
  // (errno value in the generic category), and `bytes` holds nothing useful.
  virtual std::error_code read_file(std::string_view path, std::string& bytes) = 0;
};

// The file system itself.
class RealDisk final : public Disk {
 public:
  FileStat stat(std::string_view path, Links links) override;
  std::uint64_t file_size(std::string_view path, std::error_code& error) override;
  FileIdentity identity(std::string_view path, std::error_code& error) override;
  FileStat entry(std::string_view path, FileIdentity& identity) override;
  bool list_folder(const std::string& folder, EntryVisitor visit) override;
  std::error_code read_file(std::string_view path, std::string& bytes) override;
};

// The one RealDisk that callers share; it holds no state.
Disk& real_disk();

}  // namespace reelhaul
