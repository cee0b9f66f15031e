/*
 * Copies files into temporary ones, compares the hash taken while copying with one read back, and
 * only then puts a copy in place and lists it for the manifest. Small files are written by a pool
 * of workers, others on the calling thread; copies wait in batch_ and are settled oldest first. As
 * a copy can fail after it was reported as copied, callbacks are held back until the outcomes
 * before them are fixed. pool_mutex_ guards what run and workers share. flush() has to come before
 * seal(), since a copy still waiting is not yet in entries_.
 */
#include "core/verify/verified_collection.h"

#include <algorithm>
#include <cerrno>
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
  // From the absolute path "/media/card//" the trailing separators go and "card" is left; "/"
  // alone gives an empty name.
  std::string path = absolute_local(dest_root);
  while (path.size() > 1 && is_local_separator(path.back())) path.pop_back();
  std::size_t cut = path.size();
  while (cut > 0 && !is_local_separator(path[cut - 1])) --cut;
  return path.substr(cut);
}

// The two values by which holds_source() decides whether a recorded hash still stands for a file,
// and which list() writes beside a new one.
struct FileFacts {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
};

// Gives both values or throws: a file whose time cannot be read is not listed with a time of zero.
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

// A copy waiting for its read-back: its data being written, or complete.
struct CollectVerifier::Pending {
  // The reader keeps a pointer to this, and the queue one to the whole Pending, so neither may
  // move while it waits.
  CopyInProgress copy;
  MediaRef* ref;
  std::string src;  // the record's, for the writer's thread
  std::string dst;
  std::string dest_before;
  std::string project_path;
  RechooseFn rechoose;
  std::uint64_t bytes = 0;  // its size in the batch
  // Set by the data step, the writer's until `written`:
  ReadBehind::Ticket ticket = 0;
  std::uint64_t hash = 0;
  // Like the ticket and the hash, set before `written` and read by the run only after it, so it
  // needs no lock of its own.
  std::optional<Checked> failure = std::nullopt;  // the data step failed or stopped
  bool written = false;                           // under pool_mutex_
  bool counted = false;                           // the run has counted it as copied
  std::size_t outcome_event = NOT_HELD;           // its held "copied" outcome (counted from the first held), if any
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
                                 const CancelFlag* cancel, unsigned workers)
    : dest_root_(std::move(dest_root)),
      io_(io),
      result_(result),
      cancel_(cancel),
      history_(read_mhl_history(dest_root_)),
      reader_(cancel),
      worker_count_(workers) {
  // Named here, not in seal(), so that the summary has the path from the start. The time in the
  // name is thus that of construction, while created_ns is taken when sealing.
  manifest_name_ = mhl_manifest_name(history_.next_generation, folder_name(dest_root_), unix_now_ns());
  summary_.manifest_path = join_local(join_local(dest_root_, MHL_FOLDER_NAME), manifest_name_);
}

// Copies still queued are dropped, but one being written is waited for. The join has to come
// before the members go, because workers use batch_'s elements through pointers.
CollectVerifier::~CollectVerifier() {
  {
    std::lock_guard lock(pool_mutex_);
    pool_stopping_ = true;
    queue_.clear();
  }
  pool_changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

// Wraps the run's callback. With no copy waiting, an event goes straight on, after all those held;
// otherwise it joins held_, so that the order seen outside stays the order of the run.
OnFileFn CollectVerifier::hold(OnFileFn on_file) {
  if (!on_file) return {};
  on_file_ = std::move(on_file);
  return [this](MediaRef& ref, FileOutcome outcome) {
    if (batch_.empty()) {
      release_held(true);
      on_file_(ref, outcome);
      return;
    }
    held_.push_back({&ref, outcome, 0, 0, {}});
    if (outcome != FileOutcome::copied) return;
    for (Pending& pending : batch_) {
      if (pending.ref == &ref && pending.outcome_event == NOT_HELD) {
        // Events are numbered through, so a number outlasts releases: with held_first_ at 5 and
        // three events held, the newest is 7; once two are released, held_first_ is 7 and its
        // index 0.
        pending.outcome_event = held_first_ + held_.size() - 1;
      }
    }
  };
}

ProgressFn CollectVerifier::hold(ProgressFn progress) {
  if (!progress) return {};
  progress_ = std::move(progress);
  return [this](std::uint64_t done, std::uint64_t total, std::string_view name) {
    if (batch_.empty()) {
      release_held(true);
      progress_(done, total, name);
      return;
    }
    // The name is copied, as the view need not outlive this call.
    held_.push_back({nullptr, {}, done, total, std::string(name)});
  };
}

// True means that the copy is verified or still waiting; a waiting one may yet fail in a later
// call, where settle() corrects what was reported. Only what is settled within this call comes
// back directly: false when stopped, VerifyMismatch for different data, ReelhaulError for other
// failures.
bool CollectVerifier::copy(MediaRef& ref, const std::string& dest_before, const std::string& project_path,
                           const CopiedBytesFn& copied, RechooseFn rechoose) {
  // Everything waiting so far has been reported as copied.
  for (Pending& pending : batch_) pending.counted = true;
  Pending& pending = batch_.emplace_back(
      Pending{CopyInProgress(io_, true), &ref, ref.path, ref.dest, dest_before, project_path, std::move(rechoose)});
  // Kept so that exactly the amount added here comes off batch_bytes_ again.
  pending.bytes = ref.size;
  batch_bytes_ += pending.bytes;
  if (ref.size <= SMALL_FILE_BYTES && start_workers()) {
    {
      std::lock_guard lock(pool_mutex_);
      queue_.push_back(&pending);
    }
    pool_changed_.notify_one();
    if (copied) copied(ref.size);  // its bytes move on a worker's thread
  } else {
    write_data(pending, copied);
    // Needs no lock: this copy was never queued, so no worker knows of it.
    pending.written = true;
    if (pending.failure) {
      // Copied out first, since pop_back() destroys `pending` and the failure in it.
      const Checked failure = *pending.failure;
      batch_bytes_ -= pending.bytes;
      batch_.pop_back();  // removes its temporary file
      if (failure.verdict == Verdict::stopped) return false;
      throw ReelhaulError(failure.error);
    }
  }
  const std::optional<Checked> mine = settle_waiting(false, &ref);
  if (!mine) return true;
  switch (mine->verdict) {
    case Verdict::equal: return true;
    case Verdict::stopped: return false;
    case Verdict::different: throw VerifyMismatch();
    case Verdict::failed: break;
  }
  throw ReelhaulError(mine->error);
}

// The pool starts with the first small file, so a run without any has no idle threads. With fewer
// than two workers asked for, the run writes everything itself.
bool CollectVerifier::start_workers() {
  if (!workers_.empty()) return true;
  if (worker_count_ < 2) return false;
  try {
    for (unsigned i = 0; i < worker_count_; ++i) workers_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // No more threads to be had: those that started do the work; with none, the run does.
    if (workers_.empty()) worker_count_ = 0;
  }
  return !workers_.empty();
}

// Takes one copy at a time and writes it outside the lock, so that several are written side by
// side. `written` is set after a caught exception too; settle_waiting() would otherwise wait for
// it forever.
void CollectVerifier::work() {
  for (;;) {
    Pending* job = nullptr;
    {
      std::unique_lock lock(pool_mutex_);
      pool_changed_.wait(lock, [this] { return pool_stopping_ || !queue_.empty(); });
      if (pool_stopping_) return;
      job = queue_.front();
      queue_.pop_front();
    }
    try {
      // No byte callback: copy() has already reported the whole size.
      write_data(*job, {});
    } catch (const std::exception& failure) {
      job->failure = Checked{Verdict::failed, failure.what()};
    }
    {
      std::lock_guard lock(pool_mutex_);
      job->written = true;
    }
    // The run waits on the same condition as the idle workers; notify_one could wake one of them
    // and leave the run asleep.
    pool_changed_.notify_all();
  }
}

// Leaves in `pending` either a ticket and hash for complete data or a failure; a ReelhaulError
// does not get out. It may run on several threads at once, for different copies, and reader_ does
// its own locking.
void CollectVerifier::write_data(Pending& pending, const CopiedBytesFn& copied) {
  // The reader follows the copy from its first chunk on, and lets go of one that fails or stops.
  std::optional<ReadBehind::Ticket> ticket;
  // Abandons the ticket on every way out before the disarming, exceptions included. abandon()
  // returns only when the reader has let go, so the copy may be destroyed afterwards.
  struct LetGo {
    ReadBehind& reader;
    std::optional<ReadBehind::Ticket>& ticket;
    bool armed = true;
    ~LetGo() {
      if (armed && ticket) reader.abandon(*ticket);
    }
  } let_go{reader_, ticket};
  // Where the next write-out begins. Totals count from the file's start: after calls with 8 and 20
  // MiB, the second range begins at 8 and is 12 long.
  std::uint64_t started = 0;
  CopyInProgress& copy = pending.copy;
  const CopiedBytesFn chunk = [&](std::uint64_t total) {
    if (!ticket) ticket = reader_.add(copy, pending.dst);
    // The device starts on each chunk at once; the reader waits for it, range by range.
    if (copy.io->write_back_range && copy.io->write_back_range(copy.out, started, total - started, false) < 0) {
      throw_system_error(pending.dst, errno);
    }
    started = total;
    reader_.written(*ticket, total);
    if (copied) copied(total);
  };
  try {
    const std::optional<CopiedData> data = copy_and_hash(pending.src, pending.dst, cancel_, copy, chunk);
    if (!data) {
      pending.failure = Checked{Verdict::stopped, {}};
      return;
    }
    if (!ticket) ticket = reader_.add(copy, pending.dst);  // no data, so no chunk
    reader_.complete(*ticket);
    // From here on settle_waiting() collects the ticket with wait(); it must not be abandoned as
    // well.
    let_go.armed = false;
    pending.ticket = *ticket;
    pending.hash = data->hash;
  } catch (const ReelhaulError& failure) {
    pending.failure = Checked{Verdict::failed, failure.what()};
  }
}

// An empty text, unlike nullopt, means that the copy was stopped: settle() stores it so.
std::optional<std::string> CollectVerifier::failure_of(const MediaRef& ref) const {
  const auto found = failures_.find(&ref);
  if (found == failures_.end()) return std::nullopt;
  return found->second;
}

// Every waiting copy has been reported by now, so a failure found here is written into the run's
// result, not returned.
void CollectVerifier::flush() {
  for (Pending& pending : batch_) pending.counted = true;
  settle_waiting(true);
}

// Settles strictly from the oldest on; a ready copy behind a slow one has to wait. Without `all`
// it blocks only while the batch is at a limit: with BATCH_FILES copies waiting it waits for the
// oldest, then stops at the next one not ready unless the bytes are still over theirs. Returns the
// check of `current` if that was settled here.
std::optional<CollectVerifier::Checked> CollectVerifier::settle_waiting(bool all, const MediaRef* current) {
  std::optional<Checked> mine;
  while (!batch_.empty()) {
    Pending& oldest = batch_.front();
    const bool full = batch_.size() >= BATCH_FILES || batch_bytes_ >= BATCH_BYTES;
    {
      std::unique_lock lock(pool_mutex_);
      if (!all && !full && !(oldest.written && (oldest.failure || reader_.ready(oldest.ticket)))) break;
      pool_changed_.wait(lock, [&oldest] { return oldest.written; });
    }
    // A failed data step has already let go of its ticket, so there is nothing to wait for.
    const Checked checked = oldest.failure ? *oldest.failure : check(oldest, reader_.wait(oldest.ticket));
    settle(oldest, checked);
    // An earlier copy of the same record would be counted already, so this matches only the
    // calling copy().
    if (oldest.ref == current && !oldest.counted) mine = checked;
    batch_bytes_ -= oldest.bytes;
    batch_.pop_front();  // an unfinished temporary file is removed here
  }
  release_held(all);
  return mine;
}

// Starts from `stopped`, which stands when the read-back brings neither an error nor a hash. Only
// an equal hash lets finish_copy() place the file, and an error there still turns the verdict into
// `failed`.
CollectVerifier::Checked CollectVerifier::check(Pending& pending, const ReadBackResult& read) {
  Checked checked{Verdict::stopped, read.error};
  if (!checked.error.empty()) {
    checked.verdict = Verdict::failed;
  } else if (read.hash) {
    checked.verdict = *read.hash == pending.hash ? Verdict::equal : Verdict::different;
  }
  if (checked.verdict != Verdict::equal) return checked;
  try {
    const std::string placed = finish_copy(pending.copy, pending.ref->dest, pending.project_path, pending.rechoose);
    // The file may end up under another name than asked for; the record has to follow, as settle()
    // lists ref.dest.
    if (placed != pending.ref->dest) {
      pending.ref->dest = placed;
      pending.ref->dest_reason = DestReason::numbered_other;
    }
  } catch (const ReelhaulError& failure) {
    checked = {Verdict::failed, failure.what()};
  }
  return checked;
}

// Books a checked copy. An equal one is counted and listed; any other is kept for failure_of()
// and, if already reported, taken back from the run's result, its record and its held event.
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
    // As the run records a failed copy itself.
    ref.dest = pending.dest_before;
    ref.dest_reason = DestReason::own_name;
    ref.note = checked.verdict == Verdict::different ? error : std::string(NOTE_COPY_FAILED_PREFIX) + error;
    result_.errors.push_back(ref.path + " -> " + error);
  }
  // The event is still held, because release_held() stops short of a waiting copy's outcome; so
  // "copied" is replaced before anyone has seen it.
  if (pending.outcome_event != NOT_HELD) held_[pending.outcome_event - held_first_].outcome = outcome;
}

// Passes held events on in order. With numbers 10 to 14 held and a waiting copy's outcome at 12,
// only 10 and 11 go out.
void CollectVerifier::release_held(bool all) {
  // A waiting copy's outcome, and everything after it, may still change.
  std::size_t limit = held_first_ + held_.size();
  if (!all) {
    for (const Pending& pending : batch_) {
      if (pending.outcome_event != NOT_HELD) limit = std::min(limit, pending.outcome_event);
    }
  }
  // Taken out of held_ before the first callback runs, so that a callback that throws leaves held_
  // and held_first_ in step.
  std::deque<Held> events;
  while (held_first_ < limit) {
    events.push_back(std::move(held_.front()));
    held_.pop_front();
    ++held_first_;
  }
  for (const Held& event : events) {
    if (event.ref != nullptr) {
      if (on_file_) on_file_(*event.ref, event.outcome);
    } else if (progress_) {
      progress_(event.done, event.total, event.name);
    }
  }
}

// Whether `dst` already has the data of `src`; nullopt when hash_file() gives no hash for one of
// them.
std::optional<bool> CollectVerifier::holds_source(const std::string& src, const std::string& dst) {
  // The last source's hash is kept, so trying one source against several destinations reads it
  // once. It is stored only when complete.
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
  // A file with the size and time of its record is taken at the recorded hash without being read;
  // if either differs, it is hashed.
  if (has_record && recorded->second.size == facts.size && recorded->second.modified_ns == facts.modified_ns) {
    held = recorded->second.xxh64;
  } else {
    held = hash_file(dst, cancel_, io_);
    if (!held) return std::nullopt;
  }
  // Compares the file with its own record, not with the source. Where the record says A but file
  // and source both hash to B, the result is true, yet the file is listed as failed.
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

// Puts the answer into the form copy() uses: false when stopped, VerifyMismatch for other data.
bool CollectVerifier::check_existing(const std::string& src, const std::string& dst) {
  const std::optional<bool> same = holds_source(src, dst);
  if (!same) return false;
  if (!*same) {
    ++summary_.mismatches;
    throw VerifyMismatch();
  }
  return true;
}

// Hashes the file as it now lies on disk. No cancel flag is passed, so a cancelled run can still
// list it.
void CollectVerifier::add_written(const std::string& path) {
  if (const std::optional<std::uint64_t> hash = hash_file(path, nullptr, io_)) list(path, *hash, HashAction::original);
}

std::string CollectVerifier::seal() {
  MhlCreator creator;
  creator.created_ns = unix_now_ns();
  creator.host_name = host_name();
  // XML has no form for some control characters; the name is dropped so that it cannot spoil the
  // manifest.
  if (!xml_can_carry(creator.host_name)) creator.host_name.clear();
  return write_mhl_generation(dest_root_, history_, manifest_name_, build_mhl_manifest(creator, entries_), io_);
}

// The first listing of a path wins. It enters listed_ before the XML test, so a path that XML
// cannot carry is reported in `unrecorded` only once. Size and time are read from the file itself,
// which must therefore already be in place.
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

// With dest_root_ "/media/card", the path "/media/card/A/clip.mov" gives "A/clip.mov", whether or
// not the root ends in a separator. This form is both the key into history_ and the path written
// to the manifest.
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
