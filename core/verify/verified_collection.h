#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/collect/collect.h"
#include "core/collect/copy_file.h"
#include "core/util/cancel_flag.h"
#include "core/verify/mhl_folder.h"

namespace reelhaul {

// The verification of one collection run: it checks every target against its source, keeps what
// the destination's next ASC MHL generation will list, and seals the destination at the end.
//
// Copies are read back from the device before they get their final names. Reading back one small
// file at a time waits for the device twice per file, so copies wait in a batch (up to
// BATCH_FILES files or BATCH_BYTES bytes) and are read back together; meanwhile the run's
// callbacks are held back, so that every target still reports start, outcome and progress in
// order, only later. A copy that then fails its check changes its target's outcome and the
// result's counts before they are reported.
//
// The manifest lists the files this run copied or found already there and verified, and the files
// it wrote itself (relinked copy, report), each once, with the hash of what the destination holds:
// "original" for data this run wrote or a hash no earlier generation recorded, else "verified" or
// "failed" against the latest earlier record. A file that differs from its source is left out,
// unless it also differs from its earlier record: then it is listed as "failed".
class CollectVerifier {
 public:
  static constexpr std::size_t BATCH_FILES = 64;
  static constexpr std::uint64_t BATCH_BYTES = std::uint64_t{64} << 20;

  // Reads the destination's earlier generations; throws ReelhaulError when they cannot be read.
  // `result` is the run's result, which a batch's read-back corrects.
  CollectVerifier(std::string dest_root, const CopyIo& io, CollectResult& result, const CancelFlag* cancel);
  ~CollectVerifier();
  CollectVerifier(const CollectVerifier&) = delete;
  CollectVerifier& operator=(const CollectVerifier&) = delete;

  // The run's callbacks, wrapped so that they are held back while copies wait for their read-back.
  OnFileFn hold(OnFileFn on_file);
  ProgressFn hold(ProgressFn progress);

  // Copies a target (from its path to its dest) verified. True when the copy is complete or waits
  // in the batch (then its outcome "copied" may still become "error" or "cancelled"); false when
  // stopped. Throws VerifyMismatch or ReelhaulError for this target. `dest_before` is what the
  // record's dest held before the run, which a failed copy gets back.
  // `copied` hears the bytes copied so far after every chunk.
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

  // Reads the batch back and settles every copy in it; returns how the last one fared.
  Checked read_back_batch();
  void settle(Pending& pending, const Checked& checked);
  void release_held();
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
  std::vector<Pending> batch_;
  std::unordered_map<const MediaRef*, std::string> failures_;  // copies that failed their read-back
  std::string hashed_source_;  // the source whose hash holds_source keeps for the next candidate
  std::uint64_t hashed_source_hash_ = 0;
  std::uint64_t batch_bytes_ = 0;
  std::deque<Held> held_;
  OnFileFn on_file_;  // the run's own callbacks
  ProgressFn progress_;
};

}  // namespace reelhaul
