#include "core/verify/verified_collection.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include "core/collect/unique_dest.h"
#include "core/fs/file_time.h"
#include "core/media_ref.h"
#include "core/messages.h"
#include "core/scan/xml_text.h"
#include "core/util/errors.h"
#include "core/util/host_name.h"
#include "core/util/paths.h"
#include "core/verify/verify_copy.h"
#include "core/verify/xs_datetime.h"

namespace reelhaul {
namespace {

constexpr std::size_t NOT_HELD = std::numeric_limits<std::size_t>::max();

// The managed folder's own name: the last component of its absolute path.
std::string folder_name(const std::string& dest_root) {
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
  std::error_code error;
  FileFacts facts;
  facts.size = std::filesystem::file_size(to_fs_path(path), error);
  if (error) throw ReelhaulError(system_message(path, error));
  const std::optional<std::int64_t> modified = file_modified_ns(path);
  if (!modified) throw ReelhaulError(path + ": " + std::string(MODIFIED_TIME_UNREADABLE_TEXT));
  facts.modified_ns = *modified;
  return facts;
}

}  // namespace

// A copy whose data is complete, waiting in the batch for its read-back.
struct CollectVerifier::Pending {
  CopyInProgress copy;
  MediaRef* ref;
  std::string dest_before;
  std::string project_path;
  RechooseFn rechoose;
  std::uint64_t hash;
  bool counted = false;                  // the run has counted it as copied
  std::size_t outcome_event = NOT_HELD;  // its held "copied" outcome, if any
};

// A callback held back: an outcome (or "start") of a record, or a progress step.
struct CollectVerifier::Held {
  MediaRef* ref = nullptr;  // null for a progress step
  FileOutcome outcome = FileOutcome::start;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string name;
};

CollectVerifier::CollectVerifier(std::string dest_root, const CopyIo& io, CollectResult& result,
                                 const CancelFlag* cancel)
    : dest_root_(std::move(dest_root)),
      io_(io),
      result_(result),
      cancel_(cancel),
      history_(read_mhl_history(dest_root_)) {
  manifest_name_ = mhl_manifest_name(history_.next_generation, folder_name(dest_root_), unix_now_ns());
  summary_.manifest_path = join_local(join_local(dest_root_, MHL_FOLDER_NAME), manifest_name_);
  batch_.reserve(BATCH_FILES);
}

CollectVerifier::~CollectVerifier() = default;

OnFileFn CollectVerifier::hold(OnFileFn on_file) {
  if (!on_file) return {};
  on_file_ = std::move(on_file);
  return [this](MediaRef& ref, FileOutcome outcome) {
    if (batch_.empty()) {
      release_held();
      on_file_(ref, outcome);
      return;
    }
    held_.push_back({&ref, outcome, 0, 0, {}});
    if (outcome != FileOutcome::copied) return;
    for (Pending& pending : batch_) {
      if (pending.ref == &ref && pending.outcome_event == NOT_HELD) pending.outcome_event = held_.size() - 1;
    }
  };
}

ProgressFn CollectVerifier::hold(ProgressFn progress) {
  if (!progress) return {};
  progress_ = std::move(progress);
  return [this](std::uint64_t done, std::uint64_t total, std::string_view name) {
    if (batch_.empty()) {
      release_held();
      progress_(done, total, name);
      return;
    }
    held_.push_back({nullptr, {}, done, total, std::string(name)});
  };
}

bool CollectVerifier::copy(MediaRef& ref, const std::string& dest_before, const std::string& project_path,
                           const CopiedBytesFn& copied, RechooseFn rechoose) {
  // Everything waiting so far has been reported as copied.
  for (Pending& pending : batch_) pending.counted = true;
  CopyInProgress copy(io_);
  const std::optional<CopiedData> data = copy_and_hash(ref.path, ref.dest, cancel_, copy, copied);
  if (!data) return false;
  batch_.push_back({std::move(copy), &ref, dest_before, project_path, std::move(rechoose), data->hash});
  batch_bytes_ += data->bytes;
  if (batch_.size() < BATCH_FILES && batch_bytes_ < BATCH_BYTES) return true;
  const Checked last = read_back_batch();
  switch (last.verdict) {
    case Verdict::equal: return true;
    case Verdict::stopped: return false;
    case Verdict::different: throw VerifyMismatch();
    case Verdict::failed: break;
  }
  throw ReelhaulError(last.error);
}

std::optional<std::string> CollectVerifier::failure_of(const MediaRef& ref) const {
  const auto found = failures_.find(&ref);
  if (found == failures_.end()) return std::nullopt;
  return found->second;
}

void CollectVerifier::flush() {
  for (Pending& pending : batch_) pending.counted = true;
  if (!batch_.empty()) read_back_batch();
  release_held();
}

CollectVerifier::Checked CollectVerifier::read_back_batch() {
  std::vector<ReadBackItem> items;
  items.reserve(batch_.size());
  for (Pending& pending : batch_) items.push_back({&pending.copy, pending.ref->dest});
  const std::vector<ReadBackResult> results = read_back(items, cancel_);
  Checked last{Verdict::stopped, {}};
  for (std::size_t i = 0; i < batch_.size(); ++i) {
    Pending& pending = batch_[i];
    Checked checked{Verdict::stopped, results[i].error};
    if (!checked.error.empty()) {
      checked.verdict = Verdict::failed;
    } else if (results[i].hash) {
      checked.verdict = *results[i].hash == pending.hash ? Verdict::equal : Verdict::different;
    }
    if (checked.verdict == Verdict::equal) {
      try {
        const std::string placed = finish_copy(pending.copy, pending.ref->dest, pending.project_path, pending.rechoose);
        if (placed != pending.ref->dest) {
          pending.ref->dest = placed;
          pending.ref->dest_reason = DestReason::numbered_other;
        }
      } catch (const ReelhaulError& failure) {
        checked = {Verdict::failed, failure.what()};
      }
    }
    settle(pending, checked);
    last = checked;
  }
  batch_.clear();  // unfinished temporary files are removed here
  batch_bytes_ = 0;
  return last;
}

void CollectVerifier::settle(Pending& pending, const Checked& checked) {
  MediaRef& ref = *pending.ref;
  if (checked.verdict == Verdict::equal) {
    ++summary_.verified;
    list(ref.dest, pending.hash, HashAction::original);
    return;
  }
  if (checked.verdict == Verdict::different) ++summary_.mismatches;
  failures_[&ref] = checked.verdict == Verdict::different ? std::string(NOTE_VERIFY_MISMATCH)
                    : checked.verdict == Verdict::stopped ? std::string()
                                                          : checked.error;
  // A copy the run has not reported yet is settled by the run itself, from what copy() returns.
  if (!pending.counted) return;
  --result_.copied;
  FileOutcome outcome = FileOutcome::error;
  if (checked.verdict == Verdict::stopped) {
    result_.cancelled = true;
    ref.dest.clear();
    outcome = FileOutcome::cancelled;
  } else {
    const std::string error = checked.verdict == Verdict::different ? std::string(NOTE_VERIFY_MISMATCH) : checked.error;
    ref.dest = pending.dest_before;
    ref.note = checked.verdict == Verdict::different ? error : std::string(NOTE_COPY_FAILED_PREFIX) + error;
    result_.errors.push_back(ref.path + " -> " + error);
  }
  if (pending.outcome_event != NOT_HELD) held_[pending.outcome_event].outcome = outcome;
}

void CollectVerifier::release_held() {
  std::deque<Held> events;
  events.swap(held_);
  for (const Held& event : events) {
    if (event.ref != nullptr) {
      if (on_file_) on_file_(*event.ref, event.outcome);
    } else if (progress_) {
      progress_(event.done, event.total, event.name);
    }
  }
}

std::optional<bool> CollectVerifier::holds_source(const std::string& src, const std::string& dst) {
  if (hashed_source_ != src) {
    const std::optional<std::uint64_t> source = hash_file(src, cancel_, io_);
    if (!source) return std::nullopt;
    hashed_source_ = src;
    hashed_source_hash_ = *source;
  }
  const FileFacts facts = facts_of(dst);
  const auto recorded = history_.latest.find(relative_path(dst));
  const bool has_record = recorded != history_.latest.end();
  std::optional<std::uint64_t> held;
  if (has_record && recorded->second.size == facts.size && recorded->second.modified_ns == facts.modified_ns) {
    held = recorded->second.xxh64;
  } else {
    held = hash_file(dst, cancel_, io_);
    if (!held) return std::nullopt;
  }
  const HashAction action = !has_record                        ? HashAction::original
                            : *held == *recorded->second.xxh64 ? HashAction::verified
                                                               : HashAction::failed;
  if (*held != hashed_source_hash_) {
    // Another file, not this source's copy: the run numbers around it. One that no longer holds
    // what its record says is listed as failed, so that the seal tells of it.
    if (action == HashAction::failed) list(dst, *held, action);
    return false;
  }
  ++summary_.verified;
  list(dst, *held, action);
  return true;
}

bool CollectVerifier::check_existing(const std::string& src, const std::string& dst) {
  const std::optional<bool> same = holds_source(src, dst);
  if (!same) return false;
  if (!*same) {
    ++summary_.mismatches;
    throw VerifyMismatch();
  }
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
  return write_mhl_generation(dest_root_, history_, manifest_name_, build_mhl_manifest(creator, entries_), io_);
}

void CollectVerifier::list(const std::string& path, std::uint64_t hash, HashAction action) {
  std::string relative = relative_path(path);
  if (!listed_.insert(relative).second) return;
  if (!xml_can_carry(relative)) {
    summary_.unrecorded.push_back(path);
    return;
  }
  const FileFacts facts = facts_of(path);
  entries_.push_back({std::move(relative), facts.size, facts.modified_ns, hash, action, unix_now_ns()});
}

std::string CollectVerifier::relative_path(const std::string& path) const {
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
