#pragma once
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/cancel_flag.h"
#include "core/collect.h"
#include "core/copy_file.h"
#include "core/mhl_folder.h"

namespace reelhaul {

// The verification of one collection run: it checks every target against its source, keeps what
// the destination's next ASC MHL generation will list, and seals the destination at the end.
//
// The manifest lists the files this run copied or found already there and verified, and the files
// it wrote itself (relinked copy, report), each once, with the hash of what the destination holds:
// "original" for data this run wrote or a hash no earlier generation recorded, else "verified" or
// "failed" against the latest earlier record. A file that differs from its source is left out,
// unless it also differs from its earlier record: then it is listed as "failed".
class CollectVerifier {
 public:
  // Reads the destination's earlier generations. Throws ReelhaulError when they cannot be read.
  CollectVerifier(std::string dest_root, const CopyIo& io);

  // Copies as _copy_file_cancellable does, verified (core/verify_copy.h): true when complete and
  // equal, false when stopped; throws VerifyMismatch or ReelhaulError.
  bool copy(const std::string& src, const std::string& dst, const CancelFlag* cancel, const std::string& project_path);

  // Checks a file already in the destination against its source: the source is hashed, and so
  // is the destination unless its size and modification time (to the nanosecond) still equal the
  // latest manifest's record, whose hash then stands for it. True when equal, false when stopped; throws
  // VerifyMismatch when different.
  bool check_existing(const std::string& src, const std::string& dst, const CancelFlag* cancel);

  // Lists a file this run wrote into the destination (the relinked copy, the report).
  void add_written(const std::string& path);

  // The counts and the manifest's path, for the report (the path is fixed before it is written).
  const VerifySummary& summary() const { return summary_; }

  // Writes the manifest and the chain. Returns the manifest's path.
  std::string seal();

 private:
  void list(const std::string& path, std::uint64_t hash, HashAction action);
  std::string relative_path(const std::string& path) const;

  std::string dest_root_;
  const CopyIo& io_;
  MhlHistory history_;
  std::string manifest_name_;
  std::vector<MhlHashEntry> entries_;
  std::unordered_set<std::string> listed_;  // relative paths seen, listed or not
  VerifySummary summary_;
};

}  // namespace reelhaul
