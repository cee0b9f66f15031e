/*
 * Writes the pieces in order to a temporary file in the target's folder, closes it, and only then
 * renames it to the path, so a failure before the rename leaves what stood there untouched. The
 * check that the path is not the project file comes last before the rename. The single-buffer
 * overload passes its bytes on as a one-element span.
 */
#include "core/atomic_write.h"

#include <cerrno>

#include "core/errors.h"
#include "core/paths.h"

namespace reelhaul {
namespace {

// Small pieces are gathered into writes of about this size; larger ones are written directly.
constexpr std::size_t GATHER_BYTES = std::size_t{1} << 20;

}  // namespace

void atomic_write_file(const std::string& path, std::span<const std::string_view> pieces,
                       const std::string& project_path, const CopyIo& io) {
  std::size_t cut = path.size();
  while (cut > 0 && !is_local_separator(path[cut - 1])) --cut;
  const std::string folder = path.substr(0, cut);
  const std::string name = path.substr(cut);

  std::string temp;
  int fd = -1;
  // A temporary name already in use (EEXIST) is asked for again, up to 17 tries; other errors
  // throw at once.
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = folder + temp_name_for(name);
    fd = io.create_new(temp);
    if (fd < 0 && (errno != EEXIST || attempt >= 16)) throw_system_error(path, errno);
  }

  const auto fail = [&](int error) {
    if (fd >= 0) io.close(fd);
    io.remove(temp);
    throw_system_error(path, error);
  };
  const auto write_all = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      const std::int64_t written = io.write(fd, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        fail(errno);
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  };
  std::string gathered;
  for (const std::string_view piece : pieces) {
    // Two pieces of 600 KiB exceed 1 MiB together, so the first is written out and the second
    // starts the next batch.
    if (gathered.size() + piece.size() <= GATHER_BYTES) {
      gathered.append(piece);
      continue;
    }
    write_all(gathered);
    gathered.clear();
    if (piece.size() >= GATHER_BYTES) {
      write_all(piece);
    } else {
      gathered.append(piece);
    }
  }
  write_all(gathered);

  const int closing = fd;
  // Cleared before the close, so that fail() does not close the same descriptor again.
  fd = -1;
  if (io.close(closing) < 0) fail(errno);
  try {
    ensure_not_project_file(path, project_path);
  } catch (...) {
    io.remove(temp);
    throw;
  }
  if (io.rename(temp, path) < 0) fail(errno);
}

void atomic_write_file(const std::string& path, std::string_view bytes, const std::string& project_path,
                       const CopyIo& io) {
  atomic_write_file(path, std::span<const std::string_view>(&bytes, 1), project_path, io);
}

}  // namespace reelhaul
