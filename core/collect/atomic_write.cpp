/*
 * Gathers small pieces in memory and writes them to a temporary file that takes the final name
 * only after its flush. Both atomic_write_file forms end in atomic_write_stream, which cleans up
 * on any exception.
 */
#include "core/collect/atomic_write.h"

#include <cerrno>

#include "core/util/errors.h"

namespace reelhaul {
namespace {

// Small pieces are gathered into writes of about this size; larger ones are written directly.
constexpr std::size_t GATHER_BYTES = std::size_t{1} << 20;

}  // namespace

void atomic_write_stream(const std::string& path, const std::function<void(const ByteSink&)>& produce,
                         const std::string& project_path, const CopyIo& io) {
  std::string temp;
  int fd = create_temp_beside(path, io, temp);
  try {
    std::string gathered;
    produce([&](std::string_view piece) {
      // With 1,000,000 bytes gathered, a piece of 48,576 still fits (exactly GATHER_BYTES); one of
      // 48,577 first sends the gathered bytes out, which keeps the pieces in order.
      if (gathered.size() + piece.size() <= GATHER_BYTES) {
        gathered.append(piece);
        return;
      }
      write_all(io, fd, gathered, path);
      gathered.clear();
      if (piece.size() >= GATHER_BYTES) {
        write_all(io, fd, piece, path);
      } else {
        gathered.append(piece);
      }
    });
    // The remainder has to go out before the flush, or the renamed file would lack its tail.
    write_all(io, fd, gathered, path);
    // Written after the collected files were made durable: flushed on its own.
    if (io.flush(fd) < 0) throw_system_error(path, errno);
    rename_open_temp(io, fd, temp, path, project_path);
  } catch (...) {
    if (fd >= 0) io.close(fd);
    if (!temp.empty()) io.remove(temp);
    throw;
  }
}

void atomic_write_file(const std::string& path, std::span<const std::string_view> pieces,
                       const std::string& project_path, const CopyIo& io) {
  atomic_write_stream(
      path,
      [pieces](const ByteSink& write) {
        for (const std::string_view piece : pieces) write(piece);
      },
      project_path, io);
}

void atomic_write_file(const std::string& path, std::string_view bytes, const std::string& project_path,
                       const CopyIo& io) {
  // The one-element span points at the parameter itself, which outlives the call because all
  // writing ends before it returns.
  atomic_write_file(path, std::span<const std::string_view>(&bytes, 1), project_path, io);
}

}  // namespace reelhaul
