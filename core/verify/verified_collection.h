#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/collect/collect.h"
#include "core/collect/copy_file.h"
#include "core/util/cancel_flag.h"
#include "core/verify/mhl_folder.h"
#include "core/verify/read_behind.h"

namespace reelhaul {

// The verification of one collection run: it checks every target against its source, keeps what
// the destination's next ASC MHL generation will list, and seals the destination at the end.
//
// Copies are read back from the device before they get their final names. The read-back runs on a
// thread of its own behind the copies (core/verify/read_behind.h): a large copy is read back range
// by range while the run writes it, small ones several at once while the next are written. Small
// files (up to SMALL_FILE_BYTES) are written by a few workers, so that copy() only hands them over;
// a failure of such a copy is settled like a failed read-back. Up to BATCH_FILES copies (or
// BATCH_BYTES bytes) wait at a time; each is settled, in order, once read back (renamed into
// place, or failed). Meanwhile the run's callbacks from the
// oldest waiting copy's outcome on are held back, so that every target still reports start,
// outcome and progress in order, only later. A copy that then fails its check changes its
// target's outcome and the result's counts before they are reported.
//
// The manifest lists the files this run copied or found already there and verified, and the files
// it wrote itself (relinked copy, report), each once, with the hash of what the destination holds:
// "original" for data this run wrote or a hash no earlier generation recorded, else "verified" or
// "failed" against the latest earlier record. A file that differs from its source is left out,
// unless it also differs from its earlier record: then it is listed as "failed".
class CollectVerifier {
 public:
  static constexpr std::size_t BATCH_FILES = 64;
  static constexpr std::uint64_t BATCH_BYTES = std::uint64_t{256} << 20;
  static constexpr std::uint64_t SMALL_FILE_BYTES = COPY_CHUNK_BYTES;

  // Reads the destination's earlier generations; throws ReelhaulError when they cannot be read.
  // `result` is the run's result, which a batch's read-back corrects. `workers` threads (fewer
  // than 2: none) write the small files.
  CollectVerifier(std::string dest_root, const CopyIo& io, CollectResult& result, const CancelFlag* cancel,
                  unsigned workers = 1);
  ~CollectVerifier();
  CollectVerifier(const CollectVerifier&) = delete;
  CollectVerifier& operator=(const CollectVerifier&) = delete;

  // The run's callbacks, wrapped so that they are held back while copies wait for their read-back.
  OnFileFn hold(OnFileFn on_file);
  ProgressFn hold(ProgressFn progress);

  // Copies a target (from its path to its dest) verified. True when the copy is complete or waits
  // for its read-back (then its outcome "copied" may still become "error" or "cancelled"); false when
  // stopped. Throws VerifyMismatch or ReelhaulError for this target. `dest_before` is what the
  // record's dest held before the run, which a failed copy gets back.
  // `copied` hears the bytes copied so far after every chunk (a small file's all at once).
  // `rechoose` gives the names to try when another program takes the chosen one meanwhile (the
  // record's dest then changes to the name taken).
  bool copy(MediaRef& ref, const std::string& dest_before, const std::string& project_path,
            const CopiedBytesFn& copied = {}, RechooseFn rechoose = {});

  // Whether the file `dst`, which agrees with the source `src` in name, size and time, holds the
  // source's bytes: both are hashed, the destination unless its size and modification time (to the
  // nanosecond) still equal the latest manifest's record, whose hash then stands for it. A file
  // that also differs from its record is listed as failed. nullopt when stopped.
  std::optional<bool> holds_source(const std::string& src, const std::string& dst);

  // Checks a file already in the destination against its source, as holds_source does (a frame
  // of an image sequence, which keeps its name). True when equal, false when stopped; throws
  // VerifyMismatch when different.
  bool check_existing(const std::string& src, const std::string& dst);

  // Reads back every waiting copy and lets the held callbacks through.
  void flush();

  // The cause (empty for a stop) when the copy of `ref` failed its read-back; nullopt when it did
  // not fail (or has not been read back yet: flush first).
  std::optional<std::string> failure_of(const MediaRef& ref) const;

  // Lists a file this run wrote into the destination (the relinked copy, the report).
  void add_written(const std::string& path);

  // The counts and the manifest's path, for the report (the path is fixed before it is written).
  const VerifySummary& summary() const { return summary_; }

  // Writes the manifest and the chain. Returns the manifest's path.
  std::string seal();

 private:
  struct Pending;
  struct Held;
  enum class Verdict { equal, different, stopped, failed };
  struct Checked {
    Verdict verdict;
    std::string error;
  };

  // Settles the oldest waiting copies: those read back already, then, while more than the batch's
  // worth wait, the oldest after waiting for it (all of them with `all`). Returns how the copy
  // of `current` (the one copy() has just made) fared, when settled here.
  std::optional<Checked> settle_waiting(bool all, const MediaRef* current = nullptr);
  // The data step of `pending`'s copy: copied, hashed, and handed to the read-back chunk by
  // chunk; a failure or a stop is kept in the pending copy.
  void write_data(Pending& pending, const CopiedBytesFn& copied);
  // Starts the workers on the first small file; false when there are none.
  bool start_workers();
  void work();
  Checked check(Pending& pending, const ReadBackResult& read);
  void settle(Pending& pending, const Checked& checked);
  // Lets the held callbacks through up to the oldest waiting copy's outcome (all with `all`).
  void release_held(bool all = false);
  void list(const std::string& path, std::uint64_t hash, HashAction action);
  std::string relative_path(const std::string& path) const;

  std::string dest_root_;
  const CopyIo& io_;
  CollectResult& result_;
  const CancelFlag* cancel_;
  MhlHistory history_;
  std::string manifest_name_;
  std::vector<MhlHashEntry> entries_;
  std::unordered_set<std::string> listed_;  // relative paths seen, listed or not
  VerifySummary summary_;
  std::deque<Pending> batch_;                                  // copies waiting for their read-back, oldest first
  std::unordered_map<const MediaRef*, std::string> failures_;  // copies that failed their read-back
  std::string hashed_source_;  // the source whose hash holds_source keeps for the next candidate
  std::uint64_t hashed_source_hash_ = 0;
  std::uint64_t batch_bytes_ = 0;
  std::deque<Held> held_;
  std::size_t held_first_ = 0;  // the number of callbacks let through before held_.front()
  OnFileFn on_file_;            // the run's own callbacks
  ProgressFn progress_;
  ReadBehind reader_;  // after batch_: stops before the copies it reads are removed

  // The workers that write small files, and the copies handed to them.
  unsigned worker_count_;
  std::vector<std::thread> workers_;
  std::mutex pool_mutex_;
  std::condition_variable pool_changed_;  // a copy queued or written, or the workers are to stop
  std::deque<Pending*> queue_;
  bool pool_stopping_ = false;
};

}  // namespace reelhaul
