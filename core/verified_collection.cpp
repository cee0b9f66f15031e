/*
 * Checks the files of one collection run by hash and gathers the results as manifest entries. The
 * constructor reads the destination's earlier records and fixes the new manifest's name; copying,
 * checking existing files and adding written ones then all feed one private step that keys files
 * by their path relative to the destination. Sealing comes last, since it writes out only what has
 * been gathered by then.
 */
#include "core/verified_collection.h"

#include <filesystem>
#include <system_error>

#include "core/errors.h"
#include "core/host_name.h"
#include "core/paths.h"
#include "core/verify_copy.h"
#include "core/xml_text.h"
#include "core/xs_datetime.h"

namespace reelhaul {
namespace {

// The managed folder's own name: the last component of its absolute path.
std::string folder_name(const std::string& dest_root) {
  // Made absolute first, so that a destination such as "." still yields a real name; a bare root
  // "/" yields an empty one.
  std::string path = absolute_local(dest_root);
  while (path.size() > 1 && is_local_separator(path.back())) path.pop_back();
  std::size_t cut = path.size();
  while (cut > 0 && !is_local_separator(path[cut - 1])) --cut;
  return path.substr(cut);
}

struct FileFacts {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
};

FileFacts facts_of(const std::string& path) {
  const std::filesystem::path file = to_fs_path(path);
  std::error_code error;
  FileFacts facts;
  facts.size = std::filesystem::file_size(file, error);
  // The time is read only if the size was, so the single check below reports whichever call
  // failed.
  if (!error) facts.modified_ns = unix_time_ns(std::filesystem::last_write_time(file, error));
  if (error) throw ReelhaulError(path + ": " + error.message());
  return facts;
}

}  // namespace

// Reading the history from dest_root_ relies on that member being declared before history_, as the
// parameter has been moved from. `io` is kept by reference and must outlive this object.
CollectVerifier::CollectVerifier(std::string dest_root, const CopyIo& io)
    : dest_root_(std::move(dest_root)), io_(io), history_(read_mhl_history(dest_root_)) {
  manifest_name_ = mhl_manifest_name(history_.next_generation, folder_name(dest_root_), unix_now_ns());
  summary_.manifest_path = join_local(join_local(dest_root_, MHL_FOLDER_NAME), manifest_name_);
}

bool CollectVerifier::copy(const std::string& src, const std::string& dst, const CancelFlag* cancel,
                           const std::string& project_path) {
  std::optional<std::uint64_t> hash;
  try {
    hash = copy_file_verified(src, dst, cancel, io_, project_path);
  } catch (const VerifyMismatch&) {
    ++summary_.mismatches;
    throw;
  }
  // No hash means the copy was stopped: nothing is counted or listed.
  if (!hash) return false;
  ++summary_.verified;
  list(dst, *hash, HashAction::original);
  return true;
}

bool CollectVerifier::check_existing(const std::string& src, const std::string& dst, const CancelFlag* cancel) {
  const std::optional<std::uint64_t> source = hash_file(src, cancel, io_);
  if (!source) return false;

  const FileFacts facts = facts_of(dst);
  const auto recorded = history_.latest.find(relative_path(dst));
  const bool has_record = recorded != history_.latest.end();
  std::optional<std::uint64_t> held;
  // The shortcut needs both values to match; a record whose size could not be read never does, so
  // the file is hashed.
  if (has_record && recorded->second.size == facts.size && recorded->second.modified_ns == facts.modified_ns) {
    held = recorded->second.xxh64;
  } else {
    held = hash_file(dst, cancel, io_);
    if (!held) return false;
  }
  // The recorded hash can be dereferenced because read_mhl_history keeps only records that have
  // one.
  const HashAction action = !has_record                       ? HashAction::original
                            : *held == *recorded->second.xxh64 ? HashAction::verified
                                                               : HashAction::failed;
  if (*held != *source) {
    ++summary_.mismatches;
    if (action == HashAction::failed) list(dst, *held, action);
    throw VerifyMismatch();
  }
  // A file that equals its source but not its earlier record still counts as verified here, while
  // its entry says "failed".
  ++summary_.verified;
  list(dst, *held, action);
  return true;
}

void CollectVerifier::add_written(const std::string& path) {
  if (const std::optional<std::uint64_t> hash = hash_file(path, nullptr, io_)) list(path, *hash, HashAction::original);
}

std::string CollectVerifier::seal() {
  MhlCreator creator;
  creator.created_ns = unix_now_ns();
  creator.host_name = host_name();
  if (!xml_can_carry(creator.host_name)) creator.host_name.clear();
  // This advances history_ and creates manifest_name_, so a second call would throw on the
  // existing manifest.
  return write_mhl_generation(dest_root_, history_, manifest_name_, build_mhl_manifest(creator, entries_), io_);
}

void CollectVerifier::list(const std::string& path, std::uint64_t hash, HashAction action) {
  std::string relative = relative_path(path);
  // The first listing of a path wins. Inserting before the XML check also keeps an unrecordable
  // path from being reported twice.
  if (!listed_.insert(relative).second) return;
  if (!xml_can_carry(relative)) {
    summary_.unrecorded.push_back(path);
    return;
  }
  const FileFacts facts = facts_of(path);
  entries_.push_back({std::move(relative), facts.size, facts.modified_ns, hash, action, unix_now_ns()});
}

std::string CollectVerifier::relative_path(const std::string& path) const {
  // With the destination "/v/out", "/v/out/a/b.mov" becomes "a/b.mov". The prefix is compared as
  // text, so both must be spelled alike. "/" is used on every platform so that keys match the
  // manifests' paths.
  std::string relative = path.compare(0, dest_root_.size(), dest_root_) == 0 ? path.substr(dest_root_.size()) : path;
  std::size_t lead = 0;
  while (lead < relative.size() && is_local_separator(relative[lead])) ++lead;
  relative.erase(0, lead);
  for (char& c : relative) {
    if (is_local_separator(c)) c = '/';
  }
  return relative;
}

}  // namespace reelhaul
