#include "gui/destination_check.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/collect/copy_file.h"
#include "core/util/errors.h"
#include "core/util/paths.h"

namespace reelhaul {

namespace {

std::string unwritable(const std::string& folder, const std::string& cause) {
  return "コピー先フォルダに書き込めません:\n" + folder + "\n原因: " + cause;
}

}  // namespace

std::optional<std::string> destination_problem(const std::string& folder, const CopyIo& io) {
  namespace fs = std::filesystem;
  // The nearest part of the path that exists; what lies below it would be created by the copy.
  fs::path existing = to_fs_path(absolute_local(folder));
  std::error_code error;
  while (!fs::exists(fs::symlink_status(existing, error)) && existing.has_relative_path()) {
    // Not there, or a file stands above it: the answer is further up.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
      return unwritable(folder, error_text(error.default_error_condition().value()));
    }
    existing = existing.parent_path();
  }
  if (!fs::is_directory(existing, error)) {
    const std::string blocker = from_fs_path(existing);
    return unwritable(folder,
                      blocker == absolute_local(folder) ? error_text(ENOTDIR) : blocker + ": " + error_text(ENOTDIR));
  }
  const std::string trial = join_local(from_fs_path(existing), temp_name_for("write-check"));
  const int fd = io.create_new(trial);
  if (fd < 0) return unwritable(folder, error_text(errno));
  io.close(fd);
  io.remove(trial);
  return std::nullopt;
}

}  // namespace reelhaul
