/*
 * Verifies a copy from inside the copy routine, through two hooks in a CopyCheck. One hashes the
 * source chunks as they stream past; the other reads the written temporary file back from the
 * device and compares the hashes before the rename. Its answer decides the outcome: true lets the
 * copy go on, false reports a stop, and a mismatch leaves as an exception.
 */
#include "core/verify_copy.h"

#include <cerrno>
#include <memory>
#include <new>

#include "core/xxh64.h"

namespace reelhaul {
namespace {

// Memory from the aligned new must go back through the aligned delete with the same alignment,
// which the default deleter would not use.
struct AlignedDelete {
  void operator()(char* p) const { ::operator delete[](p, std::align_val_t{UNCACHED_READ_ALIGNMENT}); }
};

// The read buffer of hashing, aligned for reads around the cache, kept for the thread's later files.
char* read_buffer() {
  // Each thread has one buffer, and the next file hashed on it overwrites the contents, so no view
  // into it may be kept.
  thread_local std::unique_ptr<char[], AlignedDelete> buffer;
  if (!buffer) {
    buffer.reset(static_cast<char*>(::operator new[](COPY_CHUNK_BYTES, std::align_val_t{UNCACHED_READ_ALIGNMENT})));
  }
  return buffer.get();
}

// Hashes what is left to read from `fd`; closes it in every case.
std::optional<std::uint64_t> hash_open_file(int fd, const std::string& path, const CancelFlag* cancel,
                                            const CopyIo& io) {
  // Closes on return and on throw, so the descriptor belongs to this function once passed in.
  struct Closer {
    const CopyIo& io;
    int fd;
    ~Closer() { io.close(fd); }
  } closer{io, fd};
  Xxh64 hash;
  char* buffer = read_buffer();
  for (;;) {
    if (cancel != nullptr && cancel->is_set()) return std::nullopt;
    const std::int64_t got = io.read(fd, buffer, COPY_CHUNK_BYTES);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw_system_error(path, errno);
    }
    if (got == 0) break;
    hash.update(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
  return hash.digest();
}

}  // namespace

std::optional<std::uint64_t> hash_file(const std::string& path, const CancelFlag* cancel, const CopyIo& io) {
  const int fd = io.open_source(path);
  if (fd < 0) throw_system_error(path, errno);
  return hash_open_file(fd, path, cancel, io);
}

std::optional<std::uint64_t> read_back_hash(int write_fd, const std::string& path, const CancelFlag* cancel,
                                            const CopyIo& io) {
  // Must come before the uncached open: a read around the cache could otherwise miss data still
  // waiting in memory.
  if (io.write_back(write_fd) < 0) throw_system_error(path, errno);
  const int fd = io.open_uncached(path);
  if (fd < 0) throw_system_error(path, errno);
  return hash_open_file(fd, path, cancel, io);
}

std::optional<std::uint64_t> copy_file_verified(const std::string& src, const std::string& dst,
                                                const CancelFlag* cancel, const CopyIo& io,
                                                const std::string& project_path) {
  Xxh64 source_hash;
  std::uint64_t copied_hash = 0;
  CopyCheck check;
  // Both hooks refer to locals of this function, so they must not be called after it returns.
  check.source_bytes = [&source_hash](std::string_view chunk) { source_hash.update(chunk); };
  check.written_file = [&](int out_fd, const std::string& temp) {
    const std::optional<std::uint64_t> written = read_back_hash(out_fd, temp, cancel, io);
    if (!written) return false;
    // The source hash is final here, since the whole source has streamed through by the time the
    // written file is checked.
    copied_hash = source_hash.digest();
    if (*written != copied_hash) throw VerifyMismatch();
    return true;
  };
  if (!_copy_file_cancellable(src, dst, cancel, io, project_path, &check)) return std::nullopt;
  return copied_hash;
}

}  // namespace reelhaul
