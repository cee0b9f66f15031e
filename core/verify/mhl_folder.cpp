/*
 * Keeps the history of a managed folder on disk. Reading merges the chain file with the manifests
 * actually present, then replays those manifests from the lowest sequence to the highest to find
 * the newest hash of each path. Writing adds one manifest and rewrites the chain from the same
 * history object, so a history must be read before a generation is written, and the manifest's
 * name should carry that history's next number.
 */
#include "core/verify/mhl_folder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unordered_set>

#include "core/collect/atomic_write.h"
#include "core/scan/xml_text.h"
#include "core/util/errors.h"
#include "core/util/paths.h"
#include "core/util/utf8.h"
#include "core/verify/c4_id.h"
#include "core/verify/xs_datetime.h"

namespace reelhaul {
namespace {

// Longest part of the folder's name kept in a manifest's name.
constexpr std::size_t FOLDER_NAME_KEEP = 100;

std::string read_whole(const std::string& path) {
  std::ifstream in(to_fs_path(path), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A stream that did not open simply yields no bytes, so one check after reading covers both
  // failures.
  if (in.bad() || !in.is_open()) throw ReelhaulError(path + ": " + std::string(MANIFEST_UNREADABLE_TEXT));
  return bytes;
}

[[noreturn]] void unreadable(const std::string& path, const std::exception& cause) {
  throw ReelhaulError(path + ": " + std::string(MANIFEST_NOT_MHL_TEXT) + cause.what());
}

// "0012_..." with at least four digits and ".mhl" at the end: the generation number, else 0.
std::uint64_t generation_of(std::string_view name) {
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  // Eighteen digits at most keep stoull within 64 bits. "0012_a.mhl" gives 12, while "012_a.mhl"
  // and the chain file's name give 0.
  if (digits < 4 || digits > 18 || digits >= name.size() || name[digits] != '_' || !name.ends_with(".mhl")) return 0;
  return std::stoull(std::string(name.substr(0, digits)));
}

// Makes a folder name fit for a manifest's name. Decoding comes first, because the later steps
// rely on well-formed UTF-8.
std::string name_part(std::string_view folder_name) {
  std::string name = decode_utf8_lossy(std::string(folder_name));
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  for (std::size_t at = name.find("\xEF\xBF"); at != std::string::npos; at = name.find("\xEF\xBF", at + 1)) {
    // U+FFFE and U+FFFF end in BE and BF, which the mask treats alike; U+FFFD ends in BD and
    // stays.
    if (at + 2 < name.size() && (static_cast<unsigned char>(name[at + 2]) & 0xFE) == 0xBE) name.replace(at, 3, "_");
  }
  if (name.size() > FOLDER_NAME_KEEP) {
    // Backs up to the start of a character so that none is split: one filling bytes 99 to 101 is
    // dropped whole and 99 bytes remain.
    std::size_t keep = FOLDER_NAME_KEEP;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name.resize(keep);
  }
  return name;
}

}  // namespace

std::string mhl_manifest_name(std::uint64_t generation, std::string_view folder_name, std::int64_t start_ns) {
  char number[24];
  std::snprintf(number, sizeof number, "%04llu", static_cast<unsigned long long>(generation));
  return std::string(number) + "_" + name_part(folder_name) + "_" + utc_name_stamp(start_ns) + "Z.mhl";
}

MhlHistory read_mhl_history(const std::string& managed_folder) {
  MhlHistory history;
  const std::string folder = join_local(managed_folder, MHL_FOLDER_NAME);
  std::error_code error;
  if (!std::filesystem::is_directory(to_fs_path(folder), error)) return history;

  const std::string chain_path = join_local(folder, MHL_CHAIN_FILE_NAME);
  if (std::filesystem::exists(to_fs_path(chain_path), error)) {
    try {
      // Without a chain file the list stays empty, and all manifests found below count as
      // unlisted.
      history.generations = read_mhl_chain(read_whole(chain_path));
    } catch (const ReelhaulError& failure) {
      unreadable(chain_path, failure);
    }
  }
  std::unordered_set<std::string> listed;
  for (const MhlChainEntry& entry : history.generations) listed.insert(entry.path);
  std::vector<MhlChainEntry> unlisted;
  for (std::filesystem::directory_iterator it(to_fs_path(folder), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = from_fs_path(it->path().filename());
    const std::uint64_t generation = generation_of(name);
    if (generation == 0 || listed.contains(name) || !it->is_regular_file()) continue;
    const std::string path = join_local(folder, name);
    // The chain holds no C4 id for this manifest, so it is computed from the bytes found now; the
    // next chain written will include it.
    unlisted.push_back({generation, name, c4_id(read_whole(path))});
  }
  std::sort(unlisted.begin(), unlisted.end(), [](const auto& a, const auto& b) { return a.sequence < b.sequence; });
  history.generations.insert(history.generations.end(), unlisted.begin(), unlisted.end());

  for (const MhlChainEntry& entry : history.generations) {
    // Both the chain's number and the one in the file name count: sequence 3 with "0005_x.mhl"
    // makes the next generation 6, so no used number comes back.
    history.next_generation = std::max(history.next_generation, entry.sequence + 1);
    history.next_generation = std::max(history.next_generation, generation_of(entry.path) + 1);
  }
  // Later generations overwrite earlier records of the same path.
  std::vector<const MhlChainEntry*> by_sequence;
  // These pointers stay valid only while history.generations does not grow.
  for (const MhlChainEntry& entry : history.generations) by_sequence.push_back(&entry);
  // A stable sort leaves entries with equal numbers in list order, so the later one wins below.
  std::stable_sort(by_sequence.begin(), by_sequence.end(), [](auto* a, auto* b) { return a->sequence < b->sequence; });
  for (const MhlChainEntry* entry : by_sequence) {
    const std::string path = join_local(folder, entry->path);
    if (!std::filesystem::is_regular_file(to_fs_path(path), error)) continue;  // listed but gone
    std::vector<MhlRecordedHash> records;
    try {
      records = read_mhl_hashes(read_whole(path));
    } catch (const ReelhaulError& failure) {
      unreadable(path, failure);
    }
    for (MhlRecordedHash& record : records) {
      // A record without an xxh64 must not hide an older one that has it, and check_existing
      // relies on the hash being there. std::move is only a cast, so record.path is still whole
      // when it serves as the key.
      if (record.xxh64) history.latest[record.path] = std::move(record);
    }
  }
  return history;
}

std::string write_mhl_generation(const std::string& managed_folder, MhlHistory& history, const std::string& name,
                                 std::string_view manifest, const CopyIo& io) {
  const std::string folder = join_local(managed_folder, MHL_FOLDER_NAME);
  std::error_code error;
  std::filesystem::create_directories(to_fs_path(folder), error);
  if (error) throw ReelhaulError(system_message(folder, error));
  const std::string path = join_local(folder, name);
  // symlink_status does not follow links, so even a dangling link under this name counts as
  // existing.
  if (std::filesystem::exists(std::filesystem::symlink_status(to_fs_path(path), error))) {
    throw ReelhaulError(path + ": " + std::string(MANIFEST_EXISTS_TEXT));
  }
  // The manifest goes first: if the run stops before the chain is written, the next read picks it
  // up as unlisted. The other order could leave a chain naming a manifest that was never written.
  atomic_write_file(path, manifest, {}, io);
  // The history is extended before the chain is written, so after a failed chain write it already
  // holds this generation although the chain on disk does not.
  history.generations.push_back({history.next_generation, name, c4_id(manifest)});
  ++history.next_generation;
  atomic_write_file(join_local(folder, MHL_CHAIN_FILE_NAME), build_mhl_chain(history.generations), {}, io);
  return path;
}

}  // namespace reelhaul
