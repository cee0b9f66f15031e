#include "core/file_lookup.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "core/folder_cache.h"

namespace reelhaul {
namespace {

using Clock = std::chrono::steady_clock;

// How many look-ups on the calling thread decide whether the rest is worth spreading.
constexpr std::size_t PROBE_LOOKUPS = 64;
// Look-ups a worker takes at a time.
constexpr std::size_t WORKER_BATCH = 16;

bool can_name_a_file(std::string_view path) {
  return !path.empty() && path.find('"') == std::string_view::npos && path.find('\0') == std::string_view::npos;
}

// Only a regular file has a size (links followed): one look-up answers both questions.
FileFacts facts_of(std::string_view path, Disk& disk) {
  std::error_code error;
  const std::uint64_t size = disk.file_size(path, error);
  if (error) return {};
  return {true, size};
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

}  // namespace

std::vector<FileFacts> look_up_files(std::span<const std::string_view> paths, const LookupOptions& options,
                                     Disk& disk) {
  std::vector<FileFacts> facts(paths.size());
  std::vector<std::size_t> pending;  // the paths still to be looked up
  {
    FolderCache folders(disk);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (can_name_a_file(paths[i]) && !folders.rules_out(paths[i])) pending.push_back(i);
    }
  }

  const std::size_t probe = std::min(pending.size(), PROBE_LOOKUPS);
  const auto start = Clock::now();
  for (std::size_t i = 0; i < probe; ++i) facts[pending[i]] = facts_of(paths[pending[i]], disk);
  const std::span<const std::size_t> rest = std::span<const std::size_t>(pending).subspan(probe);
  if (rest.empty()) return facts;
  const double probe_us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  if (options.workers > 1 && probe_us > options.slow_lookup_us * static_cast<double>(probe)) {
    const std::size_t batches = (rest.size() + WORKER_BATCH - 1) / WORKER_BATCH;
    look_up_in_parallel(paths, rest, facts, std::min(options.workers, batches), disk);
  } else {
    for (const std::size_t i : rest) facts[i] = facts_of(paths[i], disk);
  }
  return facts;
}

}  // namespace reelhaul
