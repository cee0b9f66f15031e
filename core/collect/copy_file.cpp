#include "core/collect/copy_file.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "core/fs/file_lock.h"
#include "core/fs/thread_buffer.h"
#include "core/util/errors.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

// Longest part of the final name kept in a temporary name, so that the temporary name stays
// well inside the usual 255-byte limit of a file name.
constexpr std::size_t TEMP_NAME_KEEP = 100;

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool kernel_copy_unavailable(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP || error == ENOTSUP;
}

// Errors of the in-kernel copy that concern the file being written rather than the one read.
bool is_write_side_error(int error) {
#ifdef EDQUOT
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC || error == EFBIG || error == EROFS;
}

// Same canonical folder and same name: the two paths name one directory entry.
bool same_entry(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto entry_of = [](const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
    std::filesystem::path folder = std::filesystem::canonical(absolute.parent_path(), error);
    if (error) folder = absolute.parent_path();
    return folder / absolute.filename();
  };
  return entry_of(a) == entry_of(b);
}

}  // namespace

void write_all(const CopyIo& io, int fd, std::string_view bytes, const std::string& name) {
  while (!bytes.empty()) {
    const std::int64_t written = io.write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw_system_error(name, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

int create_temp_beside(const std::string& final_path, const CopyIo& io, std::string& temp) {
  std::size_t cut = final_path.size();
  while (cut > 0 && !is_local_separator(final_path[cut - 1])) --cut;
  const std::string_view folder = std::string_view(final_path).substr(0, cut);
  const std::string_view name = std::string_view(final_path).substr(cut);
  for (int attempt = 0;; ++attempt) {
    std::string candidate = std::string(folder) + temp_name_for(name);
    const int fd = io.create_new(candidate);
    if (fd >= 0) {
      temp = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST || attempt >= 16) throw_system_error(final_path, errno);
  }
}

std::string temp_name_for(std::string_view filename) {
  thread_local std::mt19937_64 random(std::random_device{}() ^
                                      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&filename)));
  static constexpr char HEX[] = "0123456789abcdef";
  std::string name(TEMP_PREFIX);
  std::uint64_t bits = random();
  for (std::size_t i = 0; i < TEMP_RANDOM_DIGITS; ++i, bits >>= 4) name += HEX[bits & 0xF];
  name += '-';
  if (filename.size() > TEMP_NAME_KEEP) {
    std::size_t keep = TEMP_NAME_KEEP;
    while (keep > 0 && is_utf8_continuation(filename[keep])) --keep;
    filename = filename.substr(0, keep);
  }
  name += filename;
  return name;
}

bool is_temp_name(std::string_view name) {
  if (!name.starts_with(TEMP_PREFIX)) return false;
  name.remove_prefix(TEMP_PREFIX.size());
  if (name.size() < TEMP_RANDOM_DIGITS + 2 || name[TEMP_RANDOM_DIGITS] != '-') return false;
  for (std::size_t i = 0; i < TEMP_RANDOM_DIGITS; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void remove_stale_temp_files(const std::string& folder, const std::vector<std::string>& referenced) {
  std::error_code error;
  std::filesystem::directory_iterator it(to_fs_path(folder), error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (!is_temp_name(from_fs_path(it->path().filename()))) continue;
    std::error_code kind_error;
    if (it->symlink_status(kind_error).type() != std::filesystem::file_type::regular || kind_error) continue;
    bool is_referenced = false;
    for (const std::string& path : referenced) {
      std::error_code same_error;
      if (std::filesystem::equivalent(it->path(), to_fs_path(path), same_error) && !same_error) {
        is_referenced = true;
        break;
      }
    }
    if (!is_referenced) remove_unless_in_use(from_fs_path(it->path()));
  }
}

void ensure_not_project_file(const std::string& final_path, const std::string& project_path) {
  if (project_path.empty()) return;
  const std::filesystem::path target = to_fs_path(final_path);
  const std::filesystem::path project = to_fs_path(project_path);
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(target, error))) return;
  bool same = same_entry(target, project);
  if (!same) {
    // Where the project's name leads through symbolic links: replacing that entry would replace
    // the project's data.
    std::error_code resolve_error;
    const std::filesystem::path resolved = std::filesystem::canonical(project, resolve_error);
    same = !resolve_error && same_entry(target, resolved);
  }
  if (same) throw ReelhaulError(final_path + ": " + std::string(PROJECT_NOT_REPLACED_TEXT));
}

CopyInProgress::CopyInProgress(CopyInProgress&& other) noexcept
    : io(other.io),
      unnamed(other.unnamed),
      in(std::exchange(other.in, -1)),
      out(std::exchange(other.out, -1)),
      temp(std::exchange(other.temp, {})) {}

CopyInProgress::~CopyInProgress() {
  if (in >= 0) io->close(in);
  if (out >= 0) io->close(out);
  if (!temp.empty()) io->remove(temp);
}

bool copy_data(const std::string& src, const std::string& dst, const CancelFlag* cancel, CopyInProgress& state,
               const std::function<void(std::string_view chunk)>& source_bytes, const CopiedBytesFn& copied) {
  const CopyIo& io = *state.io;
  state.in = io.open_source(src);
  if (state.in < 0) throw_system_error(src, errno);
  if (io.identity) {
    if (io.identity(state.in, state.source) < 0) throw_system_error(src, errno);
    // What the plan found may have been replaced since by a folder or a pipe.
    if (!state.source.regular) throw_system_error(src, state.source.folder ? EISDIR : ENOTSUP);
  }

  if (state.unnamed && io.create_unnamed && io.link_new) {
    std::size_t cut = dst.size();
    while (cut > 0 && !is_local_separator(dst[cut - 1])) --cut;
    // Any failure (no such files here, or one the named file then meets too) falls back to a name.
    state.out = io.create_unnamed(dst.substr(0, cut));
  }
  if (state.out < 0) state.out = create_temp_beside(dst, io, state.temp);

  bool kernel_copy = !source_bytes;
  std::uint64_t total = 0;
  for (;;) {
    if (cancel != nullptr && cancel->is_set()) return false;  // the caller's state removes the temporary file
    if (kernel_copy) {
      const std::int64_t moved = io.copy_range(state.in, state.out, COPY_CHUNK_BYTES);
      if (moved > 0) {
        total += static_cast<std::uint64_t>(moved);
        if (copied) copied(total);
        continue;
      }
      if (moved < 0) {
        if (errno == EINTR) continue;
        if (!kernel_copy_unavailable(errno)) throw_system_error(is_write_side_error(errno) ? dst : src, errno);
        kernel_copy = false;
      } else if (total > 0) {
        break;
      } else {
        // Some file systems report nothing from the kernel copy although the file has data;
        // a first read tells.
        kernel_copy = false;
      }
    }
    char* buffer = thread_buffer(ThreadBuffer::copy);
    const std::int64_t got = io.read(state.in, buffer, COPY_CHUNK_BYTES);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw_system_error(src, errno);
    }
    if (got == 0) break;
    const std::string_view chunk(buffer, static_cast<std::size_t>(got));
    if (source_bytes) source_bytes(chunk);
    write_all(io, state.out, chunk, dst);
    total += static_cast<std::uint64_t>(got);
    if (copied) copied(total);
  }
  if (io.identity) {
    FileIdentity after;
    if (io.identity(state.in, after) < 0) throw_system_error(src, errno);
    if (total != state.source.size || !after.unchanged_since(state.source)) {
      throw ReelhaulError(src + ": " + std::string(SOURCE_CHANGED_TEXT));
    }
  }
  return true;
}

void finish_data(CopyInProgress& state, const std::string& dst) {
  const CopyIo& io = *state.io;
  if (io.copy_times_and_mode(state.in, state.out) < 0) throw_system_error(dst, errno);
  io.close(std::exchange(state.in, -1));
  // Where no flush of the whole destination follows the run, each copy is made durable before its
  // name says it is complete.
  if (!has_file_system_flush() && io.flush(state.out) < 0) throw_system_error(dst, errno);
}

std::string finish_copy(CopyInProgress& state, const std::string& dst, const std::string& project_path,
                        const RechooseFn& rechoose) {
  finish_data(state, dst);
  return place_open_temp(*state.io, state.out, state.temp, dst, project_path, rechoose);
}

bool copy_file(const std::string& src, const std::string& dst, const CancelFlag* cancel, const CopyIo& io,
               const std::string& project_path, const CopiedBytesFn& copied) {
  CopyInProgress copy(io, true);
  if (!copy_data(src, dst, cancel, copy, {}, copied)) return false;
  finish_copy(copy, dst, project_path);
  return true;
}

namespace {

// Closes a temporary file that has just been renamed to `final_path`.
void close_renamed(const CopyIo& io, int& fd, const std::string& final_path) {
  const int closing = fd;
  fd = -1;
  if (io.close(closing) < 0) {
    // The data may not all have reached the file: the name must not stand for a complete copy.
    const int error = errno;
    io.remove(final_path);
    throw_system_error(final_path, error);
  }
}

// Names the file without a name open as `fd`; false when something stands at `final_path`.
bool link_open_unnamed(const CopyIo& io, int& fd, const std::string& final_path) {
  if (io.link_new(fd, final_path) < 0) {
    if (errno == EEXIST) return false;
    throw_system_error(final_path, errno);
  }
  close_renamed(io, fd, final_path);
  return true;
}

}  // namespace

bool rename_open_temp_if_free(const CopyIo& io, int& fd, std::string& temp, const std::string& final_path) {
  if (temp.empty()) return link_open_unnamed(io, fd, final_path);
  if (!io.rename_new) return false;
  if (io.rename_new(temp, final_path) < 0) {
    const int error = errno;
    // Taken meanwhile, no such promise here, or an open file that this system will not rename.
    if (error == EEXIST || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EACCES ||
        error == EBUSY) {
      return false;
    }
    throw_system_error(final_path, error);
  }
  temp.clear();
  close_renamed(io, fd, final_path);
  return true;
}

std::string place_open_temp(const CopyIo& io, int& fd, std::string& temp, std::string final_path,
                            const std::string& project_path, const RechooseFn& rechoose) {
  for (;;) {
    if (rename_open_temp_if_free(io, fd, temp, final_path)) return final_path;
    if (temp.empty()) {
      // Taken: naming never replaces anything, so nothing needs a look.
      if (!rechoose) throw_system_error(final_path, EEXIST);
      final_path = rechoose();
      continue;
    }
    // Taken, or no promise from this file system: look. Only an empty name is taken by a rename.
    std::error_code error;
    const auto type = std::filesystem::symlink_status(to_fs_path(final_path), error).type();
    if (type == std::filesystem::file_type::not_found) {
      rename_open_temp(io, fd, temp, final_path, project_path);
      return final_path;
    }
    if (!rechoose) throw_system_error(final_path, EEXIST);
    final_path = rechoose();
  }
}

void rename_open_temp(const CopyIo& io, int& fd, std::string& temp, const std::string& final_path,
                      const std::string& project_path) {
  if (temp.empty()) {
    // Naming replaces nothing, the project file included.
    if (!link_open_unnamed(io, fd, final_path)) throw_system_error(final_path, EEXIST);
    return;
  }
  ensure_not_project_file(final_path, project_path);
  // Renamed while still open, so that its claim holds until the name is no longer a temporary one.
  if (io.rename(temp, final_path) < 0) {
    const int error = errno;
    // A system that refuses to rename an open file gets it closed first.
    if (error != EACCES && error != EBUSY) throw_system_error(final_path, error);
    const int closing = fd;
    fd = -1;
    if (io.close(closing) < 0) throw_system_error(final_path, errno);
    if (io.rename(temp, final_path) < 0) throw_system_error(final_path, errno);
    temp.clear();
    return;
  }
  temp.clear();
  close_renamed(io, fd, final_path);
}

}  // namespace reelhaul
