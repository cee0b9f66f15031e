#include "core/collect/lookups_ahead.h"

#include <algorithm>
#include <atomic>

#include "core/scan/run_parts.h"

namespace reelhaul {
namespace {

// Below this many look-ups a thread costs about what it saves on a local disk.
constexpr std::size_t MIN_SHARE = 256;
// Look-ups a thread takes at a time: the threads start one after another, and some names take
// longer than others.
constexpr std::size_t BATCH = 16;

}  // namespace

void LookupsAhead::look_up(std::size_t threads) {
  found_.assign(wanted_.size(), Found{});
  std::atomic<std::size_t> next{0};
  const std::size_t parts = std::clamp<std::size_t>(wanted_.size() / MIN_SHARE, 1, std::max<std::size_t>(threads, 1));
  run_parts(parts, [&](std::size_t) {
    for (std::size_t begin = next.fetch_add(BATCH); begin < wanted_.size(); begin = next.fetch_add(BATCH)) {
      for (std::size_t i = begin; i < std::min(wanted_.size(), begin + BATCH); ++i) {
        Found& found = found_[i];
        if (wanted_[i].entry) {
          found.stat = disk_.entry(wanted_[i].path, found.identity);
        } else {
          found.identity = disk_.identity(wanted_[i].path, found.stat.error);
        }
      }
    }
  });
  for (std::size_t i = 0; i < wanted_.size(); ++i) {
    (wanted_[i].entry ? entries_ : identities_).try_emplace(wanted_[i].path, i);
  }
}

const LookupsAhead::Found* LookupsAhead::take(std::string_view path, bool entry) {
  const std::lock_guard lock(mutex_);
  auto& known = entry ? entries_ : identities_;
  const auto at = known.find(path);
  if (at == known.end()) return nullptr;
  const Found* found = &found_[at->second];
  known.erase(at);
  return found;
}

FileIdentity LookupsAhead::identity(std::string_view path, std::error_code& error) {
  const Found* found = take(path, false);
  if (found == nullptr) return disk_.identity(path, error);
  error = found->stat.error;
  return found->identity;
}

FileStat LookupsAhead::entry(std::string_view path, FileIdentity& identity) {
  const Found* found = take(path, true);
  if (found == nullptr) return disk_.entry(path, identity);
  // As the disk's own entry: the identity is only given for what it found.
  if (found->stat.kind != FileKind::missing && found->stat.kind != FileKind::unknown) identity = found->identity;
  return found->stat;
}

}  // namespace reelhaul
