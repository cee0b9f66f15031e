#include "core/scan/file_lookup.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/fs/unicode_norm.h"
#include "core/scan/folder_cache.h"
#include "core/scan/run_parts.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

using Clock = std::chrono::steady_clock;

// How many look-ups on the calling thread decide whether the rest is worth spreading.
constexpr std::size_t PROBE_LOOKUPS = 64;
// From this many look-ups on, the workers share them from the start: even at the speed of a
// local disk's cache (a microsecond or two each), the threads pay for themselves.
constexpr std::size_t MANY_LOOKUPS = 512;
// From this many paths on, the folders are sorted out in shards at once, all of a folder's paths in
// one shard with a cache of its own, so that each folder is still looked up once.
constexpr std::size_t MANY_PATHS = 16384;
constexpr std::size_t MAX_FOLDER_SHARDS = 8;
// Look-ups a worker takes at a time.
constexpr std::size_t WORKER_BATCH = 16;

bool can_name_a_file(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
#ifdef _WIN32
  if (path.find('"') != std::string_view::npos) return false;
#endif
  return true;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Only a regular file has a size (links followed): one look-up answers both questions.
FileFacts facts_of(std::string_view path, Disk& disk) {
  std::error_code error;
  const std::uint64_t size = disk.file_size(path, error);
  FileFacts facts;
  if (error) return facts;
  facts.regular_file = true;
  facts.size = size;
  return facts;
}

// Look-ups are independent: each worker writes only the results of the entries it took.
// `pending` holds indexes into `paths` and `facts`.
void look_up_in_parallel(std::span<const std::string_view> paths, std::span<const std::size_t> pending,
                         std::vector<FileFacts>& facts, std::size_t workers, Disk& disk) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (;;) {
      const std::size_t begin = next.fetch_add(WORKER_BATCH);
      if (begin >= pending.size()) return;
      const std::size_t end = std::min(pending.size(), begin + WORKER_BATCH);
      for (std::size_t i = begin; i < end; ++i) facts[pending[i]] = facts_of(paths[pending[i]], disk);
    }
  };
  std::vector<std::jthread> threads;
  threads.reserve(workers - 1);
  try {
    for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and this one share the work.
  }
  work();
}

// Finds files whose names, or the names of folders on their way, the file system holds in another
// normalisation form than the path asked for. Remembers for one call the spelling found for each
// folder and the names listed in each folder, so that a folder is looked up and listed once.
class SpellingFinder {
 public:
  explicit SpellingFinder(Disk& disk) : disk_(disk) {}

  // The facts of the regular file `path` names up to normalisation, with its spelling.
  FileFacts find_file(std::string_view path) {
    const std::optional<std::string> spelling = respelled(path);
    if (!spelling || *spelling == path) return {};
    FileFacts facts = facts_of(*spelling, disk_);
    if (facts.regular_file) facts.spelling = *spelling;
    return facts;
  }

 private:
  // The spelling of an entry that exists where `path` (not found as given) names one up to
  // normalisation; nullopt when there is none.
  std::optional<std::string> respelled(std::string_view path) {
    const std::string parent = local_parent(path);
    if (parent.empty() || parent.size() >= path.size()) return std::nullopt;
    // The separators between the folder and the name stay as the path has them.
    std::string_view name = path.substr(parent.size());
    std::size_t separators = 0;
    while (separators < name.size() && is_local_separator(name[separators])) ++separators;
    const std::string_view between = name.substr(0, separators);
    name.remove_prefix(separators);
    if (name.empty()) return std::nullopt;
    const std::string* folder = folder_spelling(parent);
    if (folder == nullptr) return std::nullopt;
    if (*folder != parent) {
      std::string exact = *folder + std::string(between) + std::string(name);
      if (disk_.stat(exact, Links::follow).kind != FileKind::missing) return exact;
    }
    if (!has_other_spellings(name)) return std::nullopt;
    const std::string* entry = entry_named(*folder, name);
    if (entry == nullptr) return std::nullopt;
    return *folder + std::string(between) + *entry;
  }

  // The spelling of the existing folder `folder` names up to normalisation; null when none.
  const std::string* folder_spelling(const std::string& folder) {
    const auto known = folders_.find(folder);
    if (known != folders_.end()) return known->second ? &*known->second : nullptr;
    std::optional<std::string> spelling;
    const FileKind kind = disk_.stat(folder, Links::follow).kind;
    if (kind == FileKind::folder) {
      spelling = folder;
    } else if (kind == FileKind::missing) {
      std::optional<std::string> other = respelled(folder);
      if (other && disk_.stat(*other, Links::follow).kind == FileKind::folder) spelling = std::move(other);
    }
    // Map nodes stay where they are: the pointer outlives later insertions.
    const auto added = folders_.emplace(folder, std::move(spelling)).first;
    return added->second ? &*added->second : nullptr;
  }

  // The entry of `folder` whose name is `name` in its composed form; null when none. Of two such
  // entries the one first in byte order, so that the answer does not depend on the listing's order.
  const std::string* entry_named(const std::string& folder, std::string_view name) {
    auto listed = listings_.find(folder);
    if (listed == listings_.end()) {
      std::unordered_map<std::string, std::string> names;
      auto visit = [&](std::string_view entry, EntryKind) {
        if (!is_ascii(entry)) {
          auto [slot, added] = names.try_emplace(normalized(entry, NormalForm::nfc), entry);
          if (!added && entry < slot->second) slot->second = entry;
        }
        return true;
      };
      disk_.list_folder(folder, visit);
      listed = listings_.emplace(folder, std::move(names)).first;
    }
    const auto found = listed->second.find(normalized(name, NormalForm::nfc));
    return found == listed->second.end() ? nullptr : &found->second;
  }

  Disk& disk_;
  std::unordered_map<std::string, std::optional<std::string>> folders_;
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> listings_;
};

}  // namespace

namespace {

// The indexes of the paths that can name a file and whose folder is not known to be missing.
std::vector<std::size_t> paths_to_look_up(std::span<const std::string_view> paths, std::size_t workers, Disk& disk) {
  std::vector<char> worth(paths.size(), 0);
  const std::size_t shards = paths.size() < MANY_PATHS ? 1 : std::clamp<std::size_t>(workers, 1, MAX_FOLDER_SHARDS);
  if (shards == 1) {
    FolderCache folders(disk);
    for (std::size_t i = 0; i < paths.size(); ++i) worth[i] = can_name_a_file(paths[i]) && !folders.rules_out(paths[i]);
  } else {
    std::vector<unsigned char> shard_of(paths.size());
    for_each_in_shares(paths.size(), shards, MANY_PATHS / shards, [&](std::size_t i) {
      shard_of[i] = static_cast<unsigned char>(std::hash<std::string_view>{}(folder_of(paths[i])) % shards);
    });
    run_parts(shards, [&](std::size_t shard) {
      FolderCache folders(disk);
      for (std::size_t i = 0; i < paths.size(); ++i) {
        if (shard_of[i] == shard) worth[i] = can_name_a_file(paths[i]) && !folders.rules_out(paths[i]);
      }
    });
  }
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (worth[i] != 0) pending.push_back(i);
  }
  return pending;
}

}  // namespace

std::vector<FileFacts> look_up_files(std::span<const std::string_view> paths, const LookupOptions& options,
                                     Disk& disk) {
  std::vector<FileFacts> facts(paths.size());
  // The paths still to be looked up.
  std::vector<std::size_t> pending = paths_to_look_up(paths, options.workers, disk);

  if (options.workers > 1 && pending.size() >= MANY_LOOKUPS) {
    look_up_in_parallel(paths, pending, facts, options.workers, disk);
    pending.clear();
  }
  const std::size_t probe = std::min(pending.size(), PROBE_LOOKUPS);
  const auto start = Clock::now();
  for (std::size_t i = 0; i < probe; ++i) facts[pending[i]] = facts_of(paths[pending[i]], disk);
  const std::span<const std::size_t> rest = std::span<const std::size_t>(pending).subspan(probe);
  if (!rest.empty()) {
    const double probe_us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    if (options.workers > 1 && probe_us > options.slow_lookup_us * static_cast<double>(probe)) {
      const std::size_t batches = (rest.size() + WORKER_BATCH - 1) / WORKER_BATCH;
      look_up_in_parallel(paths, rest, facts, std::min(options.workers, batches), disk);
    } else {
      for (const std::size_t i : rest) facts[i] = facts_of(paths[i], disk);
    }
  }

  // A Mac-written volume holds names decomposed where the project has them composed, or the
  // other way round: only a path with a character outside ASCII can differ so.
  SpellingFinder finder(disk);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!facts[i].regular_file && can_name_a_file(paths[i]) && !is_ascii(paths[i])) {
      facts[i] = finder.find_file(paths[i]);
    }
  }
  return facts;
}

}  // namespace reelhaul
