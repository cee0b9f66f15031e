#include "core/collect.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_set>

#include "core/copy_ahead.h"
#include "core/copy_file.h"
#include "core/errors.h"
#include "core/file_identity.h"
#include "core/file_lock.h"
#include "core/image_sequence.h"
#include "core/messages.h"
#include "core/mhl_folder.h"
#include "core/paths.h"
#include "core/project_structure.h"
#include "core/relink.h"
#include "core/report.h"
#include "core/unique_dest.h"
#include "core/verified_collection.h"
#include "core/verify_copy.h"
#include "core/volume_rules.h"
#include "core/portable_name.h"
#include "core/human_size.h"

namespace reelhaul {
namespace {

// True when the folder itself was created.
bool create_folder(const std::string& folder) {
  std::error_code error;
  const bool created = std::filesystem::create_directories(to_fs_path(folder), error);
  if (error) throw ReelhaulError(folder + ": " + error.message());
  return created;
}

// Folders this run has cleared of stale temporary files. Each file still makes its folder, in
// case it was removed since the last file.
class PreparedFolders {
 public:
  // `referenced`: the project's files whose names look like our temporary names; they are the
  // user's and stay.
  explicit PreparedFolders(std::vector<std::string> referenced) : referenced_(std::move(referenced)) {}

  // `made` tells that the run has just created the folder itself.
  void prepare(const std::string& folder, bool made = false) {
    const bool created = create_folder(folder) || made;
    if (done_.contains(folder)) return;
    if (created) made_.insert(folder);
    remove_stale_temp_files(folder, referenced_);
    done_.insert(folder);
    used_.push_back(folder);
  }

  FolderState state(const std::string& folder) const {
    if (made_.contains(folder)) return FolderState::made;
    return done_.contains(folder) ? FolderState::prepared : FolderState::unprepared;
  }

  // Makes every file written into the prepared folders durable.
  void flush() const {
    if (has_file_system_flush()) flush_file_systems(used_);  // else each copy was flushed before its rename
  }

 private:
  std::vector<std::string> referenced_;
  std::unordered_set<std::string> done_;
  std::unordered_set<std::string> made_;  // created by this run: only its own files are in them
  std::vector<std::string> used_;
};

std::vector<std::string> referenced_temp_names(const MediaRefList& refs) {
  std::vector<std::string> found;
  for (const MediaRef& ref : refs) {
    if (is_temp_name(base_name(ref.path))) found.push_back(ref.path);
  }
  return found;
}

// One file to copy: a target, or one frame of a target that is an image sequence (its owner).
struct CopyJob {
  MediaRef* ref = nullptr;
  MediaRef* owner = nullptr;
  std::string folder;
  bool first_frame = false;
  bool last_frame = false;
};

// Whether an entry at `path` keeps `frame` from taking that name: anything there but an earlier
// copy of it (a regular file of its size and modification time).
bool stands_in_the_way(const std::string& path, const MediaRef& frame, std::int64_t tolerance_ns) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(to_fs_path(path), error);
  if (error || status.type() == std::filesystem::file_type::not_found) return false;
  if (status.type() != std::filesystem::file_type::regular) return true;
  const std::optional<FileIdentity> existing = file_identity(path);
  const std::optional<FileIdentity> source = file_identity(frame.path);
  return !existing || !source || !agrees_with(*existing, *source, tolerance_ns);
}

// The folder an image sequence is collected into: its name, else the name numbered (_1, _2, ...),
// the first that no other sequence of this run takes and in which no frame would meet a different
// file of its name (an earlier run's copy of the same frame is no obstacle: it is skipped).
std::string sequence_folder(const std::string& parent, const ImageSequence& sequence,
                            std::unordered_set<std::string>& taken, const VolumeRules& volume) {
  const std::int64_t tolerance_ns = volume.time_resolution_ns;
  const std::string own = portable_name(sequence.folder_name, volume);
  for (std::uint64_t n = 0;; ++n) {
    const std::string name = n == 0 ? own : own + "_" + std::to_string(n);
    const std::string folder = join_local(parent, name);
    if (taken.contains(path_key(folder))) continue;
    const bool clear = std::none_of(sequence.frames.begin(), sequence.frames.end(), [&](const MediaRef& frame) {
      return stands_in_the_way(join_local(folder, portable_name(base_name(frame.path), volume)), frame,
                               tolerance_ns);
    });
    if (!clear) continue;
    taken.insert(path_key(folder));
    return folder;
  }
}

std::vector<CopyJob> plan_jobs(const std::vector<MediaRef*>& targets, const std::string& dest_root, bool by_type,
                               const VolumeRules& volume) {
  std::vector<CopyJob> jobs;
  jobs.reserve(targets.size());
  std::unordered_set<std::string> taken;
  for (MediaRef* target : targets) {
    const std::string folder =
        by_type ? join_local(dest_root, category_folder(path_extension(target->path))) : dest_root;
    if (!target->sequence || target->sequence->frames.empty()) {
      jobs.push_back({target, nullptr, folder});
      continue;
    }
    ImageSequence& sequence = *target->sequence;
    const std::string own_folder = sequence_folder(folder, sequence, taken, volume);
    for (std::size_t i = 0; i < sequence.frames.size(); ++i) {
      jobs.push_back({&sequence.frames[i], target, own_folder, i == 0, i + 1 == sequence.frames.size()});
    }
  }
  return jobs;
}

// A frame's destination: its own name in its sequence's folder, skipped when an earlier copy of
// it is there.
UniqueDest frame_dest(const std::string& folder, std::string_view filename, const MediaRef& frame,
                      std::int64_t tolerance_ns) {
  UniqueDest chosen;
  chosen.path = join_local(folder, filename);
  if (stands_in_the_way(chosen.path, frame, tolerance_ns)) {
    throw ReelhaulError(chosen.path + ": 同名の別のファイルがあります");
  }
  std::error_code error;
  chosen.skip = std::filesystem::is_regular_file(to_fs_path(chosen.path), error);
  if (chosen.skip) chosen.reason = DestReason::earlier_copy;
  return chosen;
}

[[noreturn]] void throw_too_large(const VolumeRules& volume) {
  throw ReelhaulError("コピー先のファイルシステム (" + std::string(to_text(volume.kind)) + ") には " +
                      human_size(volume.max_file_bytes + 1) + " 以上のファイルを保存できません");
}

FileIdentity source_identity(const std::string& path) {
  std::error_code error;
  const FileIdentity identity = real_disk().identity(path, error);
  if (error) throw ReelhaulError(path + ": " + error.message());
  return identity;
}

// The outcome of an image sequence, from those of its frames: an error if any frame failed, a
// stop if the run stopped in it, skipped if every frame was already there, else copied.
class SequenceOutcome {
 public:
  void add(FileOutcome outcome) {
    ++frames_;
    if (outcome == FileOutcome::error) ++errors_;
    if (outcome == FileOutcome::skipped) ++skipped_;
    if (outcome == FileOutcome::cancelled) cancelled_ = true;
  }
  FileOutcome outcome() const {
    if (errors_ > 0) return FileOutcome::error;
    if (cancelled_) return FileOutcome::cancelled;
    return skipped_ == frames_ ? FileOutcome::skipped : FileOutcome::copied;
  }
  void settle(MediaRef& owner) const {
    if (errors_ > 0) {
      owner.note = std::string(NOTE_COPY_FAILED_PREFIX) + std::to_string(errors_) + " フレーム";
    } else if (!cancelled_ && skipped_ == frames_) {
      owner.note = NOTE_ALREADY_COPIED;
    }
  }

 private:
  std::uint64_t frames_ = 0;
  std::uint64_t errors_ = 0;
  std::uint64_t skipped_ = 0;
  bool cancelled_ = false;
};

}  // namespace

CollectResult collect_files(const std::string& prproj_path, const std::string& dest_root, MediaRefList& refs,
                            std::string_view xml_text, bool was_gzip, const CollectOptions& options) {
  const CopyIo& io = options.io != nullptr ? *options.io : system_copy_io();
  CollectResult result;

  std::vector<MediaRef*> targets;
  result.used_only = options.used_only;
  result.sequences = options.sequences;
  for (MediaRef& ref : refs) {
    const bool left_out = ref.user_skip || (options.used_only && !is_used(ref, options.sequences));
    if (ref.status == RefStatus::ok && !left_out) targets.push_back(&ref);
    if (ref.status == RefStatus::missing) ++result.missing;
    if (ref.status == RefStatus::excluded || (ref.status == RefStatus::ok && left_out)) ++result.excluded;
  }

  PreparedFolders folders(referenced_temp_names(refs));
  std::unique_ptr<FolderLock> lock;
  if (!options.dry_run) {
    const bool made = create_folder(dest_root);
    lock = FolderLock::try_acquire(dest_root);
    if (!lock) throw ReelhaulError(dest_root + ": 別のコピーがこのフォルダで実行中です");
    folders.prepare(dest_root, made);
  }
  // Which file at a name holds a source's bytes. The run's own outputs keep their names, so that
  // no collected file is replaced by them.
  RunNames run_names;
  run_names.reserve(join_local(dest_root, REPORT_FILE_NAME));
  run_names.reserve(relinked_copy_path(prproj_path, dest_root));
  Sameness sameness;
  const VolumeRules volume = options.volume ? *options.volume
                             : options.dry_run ? strict_volume_rules()
                                               : volume_rules_of(dest_root);
  sameness.time_tolerance_ns = volume.time_resolution_ns;
  // Copies made ahead only ever meet names the run has not given out (CopyAhead), and read no
  // state the run changes: the reserved names are theirs.
  Sameness ahead_sameness = sameness;
  const RunNames reserved = run_names;
  ahead_sameness.run = &reserved;
  sameness.run = &run_names;

  std::optional<CollectVerifier> verifier;
  if (options.verify && !options.dry_run) {
    folders.prepare(join_local(dest_root, MHL_FOLDER_NAME));
    verifier.emplace(dest_root, io, result, options.cancel);
  }
  // A verified run holds the callbacks back while copies wait for their read-back.
  const OnFileFn on_file = verifier ? verifier->hold(options.on_file) : options.on_file;
  const ProgressFn progress = verifier ? verifier->hold(options.progress) : options.progress;

  // One job per file: a target, or each frame of a target that is an image sequence.
  const std::vector<CopyJob> jobs = plan_jobs(targets, dest_root, options.by_type, volume);
  const std::uint64_t total = jobs.size();
  SequenceOutcome sequence_outcome;
  ByteProgress at;
  at.file_count = total;
  for (const CopyJob& job : jobs) at.run_total += job.ref->size;
  std::uint64_t run_before = 0;  // bytes of the targets handled before this one
  const auto report_bytes = [&](std::uint64_t file_done) {
    at.file_done = std::min(file_done, at.file_size);
    at.run_done = run_before + at.file_done;
    options.bytes(at);
  };
  std::uint64_t file_copied = 0;  // of the current target, as last reported
  CopiedBytesFn copied_bytes;
  if (options.bytes) {
    copied_bytes = [&](std::uint64_t done) {
      at.moved += done - file_copied;
      file_copied = done;
      report_bytes(done);
    };
  }
  // The name a file takes before any numbering: its source's, in the form the destination accepts.
  const auto dest_name_of = [&volume](const MediaRef& ref) { return portable_name(base_name(ref.path), volume); };
  const auto folder_of = [&](const MediaRef& ref) {
    return options.by_type ? join_local(dest_root, category_folder(path_extension(ref.path))) : dest_root;
  };
  // Small files are copied ahead by a few workers, and taken in order at their turn. Frames of an
  // image sequence keep their names in folders of their own, so such a run copies one at a time.
  const bool has_frames = std::any_of(jobs.begin(), jobs.end(), [](const CopyJob& job) { return job.owner != nullptr; });
  std::optional<CopyAhead> ahead;
  if (!options.dry_run && !verifier && options.copy_workers > 1 && !has_frames) {
    ahead.emplace(targets, folder_of, dest_name_of,
                  [&folders](const std::string& folder) { return folders.state(folder); },
                  options.copy_workers, options.cancel, io, ahead_sameness);
  }

  // Copies one target (not a frame) that the run handles itself. Returns false when stopped.
  const auto copy_target = [&](MediaRef& ref, const std::string& folder, const std::string& filename,
                               const std::string& dest_before, FileIdentity& source) {
    // When another program takes the chosen name while the copy is written, the copy takes the
    // next free one: nothing is ever replaced.
    const std::string first_choice = ref.dest;
    RechooseFn rechoose = [&run_names, &sameness, folder, filename, source, tried = first_choice]() mutable {
      // The name another program took is never the run's again.
      run_names.reserve(tried);
      Sameness free = sameness;
      free.free_only = true;
      tried = unique_dest(folder, filename, source, free).path;
      run_names.give(tried, source);
      return tried;
    };
    if (verifier) return verifier->copy(ref, dest_before, prproj_path, copied_bytes, std::move(rechoose));
    CopyInProgress copy(io);
    if (!copy_data(ref.path, ref.dest, options.cancel, copy, {}, copied_bytes)) return false;
    ref.dest = finish_copy(copy, ref.dest, prproj_path, rechoose);
    if (ref.dest != first_choice) ref.dest_reason = DestReason::numbered_other;
    source = copy.source;
    return true;
  };

  for (std::uint64_t i = 0; i < total; ++i) {
    if (options.cancel != nullptr && options.cancel->is_set()) {
      result.cancelled = true;
      break;
    }
    if (ahead) ahead->run_ahead(i);
    const CopyJob& job = jobs[i];
    MediaRef& ref = *job.ref;
    const std::string& folder = job.folder;
    const std::string source_name(base_name(ref.path));
    const std::string filename = dest_name_of(ref);
    ref.name_mapped = filename != source_name;
    if (job.owner != nullptr && job.first_frame) {
      sequence_outcome = SequenceOutcome{};
      if (on_file) on_file(*job.owner, FileOutcome::start);
    }
    if (on_file) on_file(ref, FileOutcome::start);
    if (options.bytes) {
      at.file_number = i + 1;
      at.name = source_name;
      at.file_size = ref.size;
      file_copied = 0;
      report_bytes(0);
    }

    FileOutcome outcome = FileOutcome::copied;
    std::string dest_before = ref.dest;
    try {
      if (options.dry_run) {
        ref.dest = join_local(folder, filename);
        ++result.copied;
      } else {
        const std::optional<CopyAhead::Taken> taken = ahead ? ahead->take(i, prproj_path) : std::nullopt;
        if (!taken) {
          folders.prepare(folder);
          if (verifier) verifier->reveal_names(folder, filename);
        }
        if (volume.max_file_bytes != 0 && ref.size > volume.max_file_bytes) throw_too_large(volume);
        bool complete = false;
        UniqueDest chosen;
        FileIdentity source;
        if (taken) {
          chosen = {taken->dest, taken->skip, taken->reason};
          source = taken->source;
          complete = taken->complete;
        } else if (job.owner != nullptr) {
          // A frame keeps its name: its folder was chosen so that no other file stands in the way.
          chosen = frame_dest(folder, filename, ref, sameness.time_tolerance_ns);
          // A verified run checks a skipped frame against its source too; false is a stop.
          if (chosen.skip && verifier && !verifier->check_existing(ref.path, chosen.path)) chosen.stopped = true;
        } else {
          source = source_identity(ref.path);
          Sameness mine = sameness;
          if (verifier) {
            mine.confirm = [&](const std::string& candidate) { return verifier->holds_source(ref.path, candidate); };
          }
          chosen = unique_dest(folder, filename, source, mine);
        }
        ref.dest = std::move(chosen.path);
        ref.dest_reason = chosen.reason;
        if (chosen.stopped) {
          complete = false;
        } else if (chosen.skip) {
          ref.note = NOTE_ALREADY_COPIED;
          ++result.skipped;
          outcome = FileOutcome::skipped;
        } else if (!taken) {
          complete = job.owner != nullptr
                         ? (verifier ? verifier->copy(ref, dest_before, prproj_path, copied_bytes)
                                     : copy_file(ref.path, ref.dest, options.cancel, io, prproj_path, copied_bytes))
                         : copy_target(ref, folder, filename, dest_before, source);
        }
        if (outcome == FileOutcome::skipped || complete) {
          if (job.owner == nullptr) run_names.give(ref.dest, source);
          if (complete) {
            // A copy made ahead moved its bytes before its turn.
            if (taken && copied_bytes) copied_bytes(ref.size);
            ++result.copied;
            if (source.read_only && !volume.keeps_read_only) ++result.read_only_not_kept;
          }
        } else {
          result.cancelled = true;
          ref.dest.clear();
          outcome = FileOutcome::cancelled;
        }
      }
    } catch (const ReelhaulError& error) {
      // A failed copy leaves no file under the chosen name, and a file that fails verification is
      // no copy of its source, so the record keeps the destination it had before this run (an
      // earlier run's complete copy, or none).
      ref.dest = std::move(dest_before);
      ref.dest_reason = DestReason::own_name;
      const bool mismatch = dynamic_cast<const VerifyMismatch*>(&error) != nullptr;
      ref.note = mismatch ? std::string(error.what()) : std::string(NOTE_COPY_FAILED_PREFIX) + error.what();
      result.errors.push_back(ref.path + " -> " + error.what());
      outcome = FileOutcome::error;
    }

    if (options.bytes && outcome != FileOutcome::cancelled) report_bytes(at.file_size);
    run_before += at.file_size;
    if (on_file) on_file(ref, outcome);
    if (job.owner != nullptr) {
      sequence_outcome.add(outcome);
      if (job.first_frame) job.owner->dest = ref.dest;
      if (job.last_frame || result.cancelled) {
        sequence_outcome.settle(*job.owner);
        if (on_file) on_file(*job.owner, sequence_outcome.outcome());
      }
    }
    if (progress) progress(i + 1, total, source_name);
    if (result.cancelled) break;
  }

  ahead.reset();  // copies made ahead of a stop are removed
  if (verifier) verifier->flush();
  // Before the outputs say the run is complete, what it collected must survive a power cut.
  if (!options.dry_run) folders.flush();
  if (options.make_relinked_copy && !options.dry_run && !result.cancelled) {
    result.relinked_prproj = write_relinked_copy(prproj_path, dest_root, targets, xml_text, was_gzip, io);
    if (verifier) verifier->add_written(result.relinked_prproj);
  }
  if (verifier) result.verification = verifier->summary();
  if (!options.dry_run) result.report_path = write_report(prproj_path, dest_root, refs, result, io);
  if (verifier) {
    verifier->add_written(result.report_path);
    verifier->seal();
  }
  return result;
}

}  // namespace reelhaul
