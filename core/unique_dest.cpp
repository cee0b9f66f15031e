/*
 * Finds where a copy should go by trying the plain name and then numbered ones on the disk, until
 * an entry is missing, is a symbolic link, or is a regular file of the source's size. The name
 * functions answer a related question without the disk: whether numbering one name could lead to
 * another. They compare path_key forms, and the pattern they test must stay in step with the
 * numbering built here.
 */
#include "core/unique_dest.h"

#include <system_error>

#include "core/errors.h"
#include "core/media_ref.h"
#include "core/paths.h"

namespace reelhaul {
namespace {

[[noreturn]] void throw_fs_error(std::string_view path, const std::error_code& error) {
  throw ReelhaulError(std::string(path) + ": " + error.message());
}

}  // namespace

UniqueDest unique_dest(const std::string& dest_dir, std::string_view filename, const std::string& src, Disk& disk) {
  const std::string_view extension = path_extension(filename);
  const std::string_view base = filename.substr(0, filename.size() - extension.size());

  std::error_code error;
  const std::uint64_t source_size = disk.file_size(src, error);
  if (error) throw_fs_error(src, error);

  std::string candidate = join_local(dest_dir, filename);
  for (std::uint64_t n = 1;; ++n) {
    const FileStat entry = disk.stat(candidate, Links::keep);
    // Tested before the error, so a missing entry counts as free whatever error came with it.
    if (entry.kind == FileKind::missing) return {candidate, false};
    if (entry.error) throw_fs_error(candidate, entry.error);
    if (entry.kind == FileKind::symlink) return {candidate, false};
    if (entry.kind == FileKind::regular) {
      const std::uint64_t size = disk.file_size(candidate, error);
      if (error) throw_fs_error(candidate, error);
      if (size == source_size) return {candidate, true};
    }
    // Built from the base each time: clip.mov is followed by clip_1.mov, then clip_2.mov, not
    // clip_1_2.mov.
    std::string numbered(base);
    numbered += '_';
    numbered += std::to_string(n);
    numbered += extension;
    candidate = join_local(dest_dir, numbered);
  }
}

NameKey name_key(std::string_view filename) {
  const std::string_view extension = path_extension(filename);
  return {path_key(filename), path_key(filename.substr(0, filename.size() - extension.size())), path_key(extension)};
}

bool is_candidate_name(const NameKey& name, const NameKey& filename) {
  const std::string& key = name.whole;
  if (key == filename.whole) return true;
  // stem, "_", one or more digits, extension
  const std::size_t digits_begin = filename.stem.size() + 1;
  // The length test comes first: it leaves room for at least one digit and keeps the index of the
  // '_' in range. For a.mov the key must be longer than 2 + 4, so a_.mov fails and a_1.mov passes.
  if (key.size() <= digits_begin + filename.extension.size() || !key.starts_with(filename.stem) ||
      key[filename.stem.size()] != '_' || !key.ends_with(filename.extension)) {
    return false;
  }
  for (std::size_t i = digits_begin; i < key.size() - filename.extension.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') return false;
  }
  return true;
}

std::optional<std::string> numbered_from(const NameKey& name) {
  const std::string_view whole = name.whole;
  const std::string_view extension = path_extension(whole);
  const std::string_view body = whole.substr(0, whole.size() - extension.size());
  // Only the last '_' counts: a_1_2.mov gives a_1.mov, while a_b.mov gives nothing.
  const std::size_t mark = body.rfind('_');
  if (mark == std::string_view::npos || mark + 1 == body.size()) return std::nullopt;
  for (std::size_t i = mark + 1; i < body.size(); ++i) {
    if (body[i] < '0' || body[i] > '9') return std::nullopt;
  }
  return std::string(body.substr(0, mark)) + std::string(extension);
}

bool is_candidate_name(std::string_view name, std::string_view filename) {
  return is_candidate_name(name_key(name), name_key(filename));
}

}  // namespace reelhaul
