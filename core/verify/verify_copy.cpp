/*
 * Hashes files chunk by chunk and makes verified copies in a fixed order. The source is hashed
 * while it is written, the data is then forced onto the device and read back around the cache, and
 * the copy gets its final name only when both hashes agree. CopyInProgress carries the open output
 * from step to step. A stop travels as an empty optional and a failure as an exception, except in
 * read_back, which stores each failure in its own result so that the other copies are still
 * checked.
 */
#include "core/verify/verify_copy.h"

#include <cerrno>

#include "core/fs/thread_buffer.h"
#include "core/verify/xxh64.h"

namespace reelhaul {
namespace {

// Hashes what is left to read from `fd`; closes it in every case.
std::optional<std::uint64_t> hash_open_file(int fd, const std::string& name, const CancelFlag* cancel,
                                            const CopyIo& io) {
  // The destructor runs on a stop, at the end of the file and on a throw alike, so a caller must
  // not use or close fd after passing it in.
  struct Closer {
    const CopyIo& io;
    int fd;
    ~Closer() { io.close(fd); }
  } closer{io, fd};
  Xxh64 hash;
  // Aligned for reads around the cache.
  char* buffer = thread_buffer(ThreadBuffer::hash);
  for (;;) {
    if (cancel != nullptr && cancel->is_set()) return std::nullopt;
    const std::int64_t got = io.read(fd, buffer, COPY_CHUNK_BYTES);
    if (got < 0) {
      // An interrupted read goes back through the cancel test first, so a stop set meanwhile takes
      // effect before the next try.
      if (errno == EINTR) continue;
      throw_system_error(name, errno);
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

std::optional<CopiedData> copy_and_hash(const std::string& src, const std::string& dst, const CancelFlag* cancel,
                                        CopyInProgress& copy, const CopiedBytesFn& copied) {
  Xxh64 hash;
  std::uint64_t bytes = 0;
  const auto see = [&](std::string_view chunk) {
    hash.update(chunk);
    bytes += chunk.size();
  };
  if (!copy_data(src, dst, cancel, copy, see, copied)) return std::nullopt;
  // With false the writes are only started; read_back later calls this with true and waits for
  // them.
  if (copy.io->write_back(copy.out, false) < 0) throw_system_error(dst, errno);
  return CopiedData{hash.digest(), bytes};
}

int open_copy_uncached(const CopyInProgress& copy) {
  // A temporary file without a name has no path to open, so it is reached through its descriptor,
  // if the CopyIo offers that. Otherwise errno is set by hand, because callers build their message
  // from it.
  if (!copy.temp.empty()) return copy.io->open_uncached(copy.temp);
  if (copy.io->reopen_uncached) return copy.io->reopen_uncached(copy.out);
  errno = EOPNOTSUPP;
  return -1;
}

std::vector<ReadBackResult> read_back(std::span<const ReadBackItem> items, const CancelFlag* cancel) {
  std::vector<ReadBackResult> results(items.size());
  // -1 marks a copy with nothing to read: its write-back or its opening failed, and the last loop
  // skips it.
  std::vector<int> fds(items.size(), -1);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const CopyIo& io = *items[i].copy->io;
    if (io.write_back(items[i].copy->out, true) < 0) results[i].error = system_message(items[i].name, errno);
  }
  // Clean pages can be dropped now; opening asks the device for the data of every copy at once.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!results[i].error.empty()) continue;
    fds[i] = open_copy_uncached(*items[i].copy);
    if (fds[i] < 0) results[i].error = system_message(items[i].name, errno);
  }
  bool stopped = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (fds[i] < 0) continue;
    const CopyIo& io = *items[i].copy->io;
    // Files opened before the stop must still be closed. Their results keep neither hash nor
    // error, which is how a stop is told from a failure.
    if (stopped) {
      io.close(fds[i]);
      continue;
    }
    try {
      results[i].hash = hash_open_file(fds[i], items[i].name, cancel, io);
      stopped = !results[i].hash;
    } catch (const ReelhaulError& failure) {
      results[i].error = failure.what();
    }
  }
  return results;
}

std::optional<std::uint64_t> copy_file_verified(const std::string& src, const std::string& dst,
                                                const CancelFlag* cancel, const CopyIo& io,
                                                const std::string& project_path) {
  CopyInProgress copy(io);
  const std::optional<CopiedData> source = copy_and_hash(src, dst, cancel, copy);
  if (!source) return std::nullopt;
  const ReadBackItem item{&copy, dst};
  const ReadBackResult written = read_back(std::span(&item, 1), cancel).front();
  // The error is tested before the hash, since a failed result has no hash either and would
  // otherwise pass for a stop.
  if (!written.error.empty()) throw ReelhaulError(written.error);
  if (!written.hash) return std::nullopt;
  if (*written.hash != source->hash) throw VerifyMismatch();
  finish_copy(copy, dst, project_path);
  return source->hash;
}

}  // namespace reelhaul
