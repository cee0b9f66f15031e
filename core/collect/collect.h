#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/volume_rules.h"
#include "core/media_ref.h"
#include "core/proxy_choice.h"
#include "core/util/cancel_flag.h"

namespace reelhaul {

struct CopyIo;

inline constexpr std::string_view REPORT_FILE_NAME = "Reelhaul_report.txt";

// What a verified collection adds to its result.
struct VerifySummary {
  std::uint64_t verified = 0;           // targets whose copy was found equal to their source
  std::uint64_t mismatches = 0;         // targets whose copy differed (each also one line of `errors`)
  std::string manifest_path;            // the ASC MHL manifest that seals the destination
  std::vector<std::string> unrecorded;  // collected files whose names a manifest cannot carry
};

struct CollectResult {
  std::uint64_t copied = 0;
  std::uint64_t skipped = 0;
  std::uint64_t missing = 0;
  std::uint64_t excluded = 0;
  std::vector<std::string> errors;
  std::string relinked_prproj;
  std::string report_path;
  bool cancelled = false;
  // Read-only sources copied onto a file system that cannot keep the flag (their copies are
  // writable).
  std::uint64_t read_only_not_kept = 0;
  std::optional<VerifySummary> verification;  // set by a verified run that is not a dry run
  // The run collected only what sequences use: those named in `sequences`, or any when empty.
  bool used_only = false;
  std::vector<std::string> sequences;
  ProxyChoice proxies = ProxyChoice::all;  // the references the proxy choice left out count as excluded
  std::vector<std::string> fonts;          // the project's fonts, for the report
};

using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total, std::string_view name)>;
using OnFileFn = std::function<void(MediaRef& ref, FileOutcome outcome)>;

// Where a run stands in bytes: reported as each target starts (file_done 0), after every chunk
// of its copy, and once it has been handled. Sizes are those of the records (from the scan).
struct ByteProgress {
  std::uint64_t file_number = 0;  // the target's position among the targets, from 1
  std::uint64_t file_count = 0;
  std::string_view name;        // the target's file name
  std::uint64_t file_done = 0;  // bytes of this target copied so far (at most file_size)
  std::uint64_t file_size = 0;
  std::uint64_t run_done = 0;   // bytes of all targets handled so far (skipped and failed ones whole)
  std::uint64_t run_total = 0;  // bytes of all targets
  std::uint64_t moved = 0;      // bytes this run has actually copied
};
using ByteProgressFn = std::function<void(const ByteProgress& at)>;

struct CollectOptions {
  bool by_type = true;
  bool make_relinked_copy = true;
  bool dry_run = false;
  ProgressFn progress;  // may be empty
  OnFileFn on_file;     // may be empty
  // Not held back in a verified run: it tells where the copying stands, not what was decided.
  ByteProgressFn bytes;                // may be empty
  const CancelFlag* cancel = nullptr;  // may be null: the run cannot be stopped
  const CopyIo* io = nullptr;          // file-system calls for copies and outputs; null: the system's
  // Verified collection: every copy and every file found already there is checked against its
  // source by hash, and the destination is sealed with an ASC MHL generation after the report.
  bool verify = false;
  // Only the references that a sequence uses are collected (those of the named sequences and what
  // they nest, or of any sequence when `sequences` is empty); the others are left out, counted
  // as excluded and listed in the report. References of a project whose structure could not be
  // read are all collected.
  bool used_only = false;
  std::vector<std::string> sequences;
  // Proxies collected with the originals, left out, or alone; what is left out counts as excluded.
  ProxyChoice proxies = ProxyChoice::all;
  // The fonts the project names (ScanResult::structure), listed in the report.
  std::vector<std::string> fonts;
  // Small files copied at once (1: one after another); see core/collect/copy_ahead.h. A verified run
  // writes its small files with as many workers of its own (core/verify/verified_collection.h).
  unsigned copy_workers = 2;
  // The destination's file system as the run is to take it; unset: described from the
  // destination itself (core/fs/volume_rules.h).
  std::optional<VolumeRules> volume;
  // A run whose copies need more than the destination's free space ends before copying
  // (ReelhaulError) unless this is set.
  bool ignore_free_space = false;
  // The last this many folder levels of each source path are kept under its category folder (or
  // under dest_root when not by type); 0: none (core/collect/kept_folders.h).
  std::size_t keep_folders = 0;
  // Each file is collected under its master clip's name in the bin, its extension kept; a file
  // no clip names, the frames of an image sequence and a clip collected whole (a span, a card's
  // clip) keep their own.
  bool clip_names = false;
  // Records this run leaves out whose copies an earlier run into the same dest_root has just made
  // (their dest): the relinked copy names those copies, as that run's did. For a run that copies a
  // few files again (the window's offer after a verified run's mismatches).
  std::vector<const MediaRef*> earlier_copies;
};

// Copies every present, ticked reference into dest_root (an image sequence: every frame found, into a
// folder of its own named after it, frame names unchanged) (sorted into category folders unless
// by_type is off), then writes the relinked project copy and the report. A failure of one file is
// noted on its record and in `errors`; a failure of the whole run (dest_root cannot be created,
// the relinked copy or the report cannot be written) throws ReelhaulError. The project file is
// never written. Callbacks run on the calling thread; what they throw passes to the caller.
CollectResult collect_files(const std::string& prproj_path, const std::string& dest_root, MediaRefList& refs,
                            std::string_view xml_text, bool was_gzip, const CollectOptions& options = {});

// A run's counts as the report, the console and the window state them (core/messages.h).
std::string counts_text(const CollectResult& result);

// The project's folder joined with its stem and "_collected". Touches nothing on disk.
std::string default_dest(std::string_view prproj_path);

}  // namespace reelhaul
