#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "core/fs/disk.h"

namespace reelhaul::testing {

// A file system held in memory, for tests of what the scan, destination naming and the name
// search make of a disk: files of a size (and, where a read needs it, their bytes), folders,
// symbolic links, entries of other kinds, and entries whose look-ups fail. Paths are local paths
// (split where the platform splits them; "." and ".." resolved as a look-up resolves them), and
// the folders on a path are made with it. Names are told apart by case, or compared without it as
// on Windows and macOS volumes; a listing gives each name as it was added, in the order of the
// compared names. Every member may be called from several threads.
class MemoryDisk final : public Disk {
 public:
  enum class Names { case_sensitive, case_insensitive };
  explicit MemoryDisk(Names names = Names::case_sensitive) : names_(names) {}

  // A file of `size` bytes, last modified `modified_ns` after the epoch.
  void add_file(std::string_view path, std::uint64_t size, std::int64_t modified_ns = 0);
  void add_file_bytes(std::string_view path, std::string bytes);
  void add_folder(std::string_view path);
  // A symbolic link to `target`, an absolute path.
  void add_link(std::string_view path, std::string target);
  // A device, a pipe or a socket.
  void add_other(std::string_view path);
  // Every look-up of the entry at `path`, of what lies below it and every listing of it fails with
  // `cause` (as for a folder without access, or a drive that is not ready).
  void fail(std::string_view path, std::errc cause);
  // The entry at `path` and everything below it are gone.
  void remove(std::string_view path);

  // How many times stat and file_size were called.
  std::size_t lookups() const { return lookups_; }

  FileStat stat(std::string_view path, Links links) override;
  std::uint64_t file_size(std::string_view path, std::error_code& error) override;
  FileIdentity identity(std::string_view path, std::error_code& error) override;
  bool list_folder(const std::string& folder, EntryVisitor visit) override;
  std::error_code read_file(std::string_view path, std::string& bytes) override;

 private:
  struct Node {
    FileKind kind = FileKind::folder;  // regular, folder, symlink or other
    std::string name;                  // as added
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::uint64_t id = 0;  // its file id: one per entry added
    bool has_bytes = false;
    std::string bytes;
    std::string target;     // a link's
    std::error_code fails;  // set: every look-up of it or through it fails
  };
  struct Found {
    const Node* node = nullptr;  // null with `error` set when nothing was found
    std::string key;
    std::error_code error;
  };

  std::string key_of(std::string_view name) const;
  Node& add(std::string_view path, FileKind kind);
  Found resolve(std::string_view path, bool follow_last, int links_followed = 0) const;

  Names names_;
  mutable std::mutex mutex_;
  // By the path's compared form: "/" before every component, names folded when case does not count.
  std::map<std::string, Node> nodes_;
  std::uint64_t next_id_ = 1;
  std::atomic<std::size_t> lookups_{0};
};

}  // namespace reelhaul::testing
