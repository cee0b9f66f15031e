#include "core/collect/collect.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_set>

#include "core/collect/aep_outputs.h"
#include "core/collect/collect_plan.h"
#include "core/collect/copy_ahead.h"
#include "core/collect/copy_file.h"
#include "core/collect/portable_name.h"
#include "core/collect/relink.h"
#include "core/collect/report.h"
#include "core/collect/space_estimate.h"
#include "core/collect/unique_dest.h"
#include "core/fs/file_identity.h"
#include "core/fs/file_lock.h"
#include "core/fs/volume_rules.h"
#include "core/messages.h"
#include "core/scan/project_structure.h"
#include "core/util/errors.h"
#include "core/util/paths.h"
#include "core/verify/mhl_folder.h"
#include "core/verify/verified_collection.h"
#include "core/verify/verify_copy.h"

namespace reelhaul {
namespace {

// True when the folder itself was created.
bool create_folder(const std::string& folder) {
  std::error_code error;
  const bool created = std::filesystem::create_directories(to_fs_path(folder), error);
  if (error) throw ReelhaulError(system_message(folder, error));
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
      owner.note = frames_failed_text(errors_);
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

// How one file of the plan fared.
struct FileResult {
  FileOutcome outcome = FileOutcome::copied;
  std::string cause;      // a failure's cause, naming the file
  bool mismatch = false;  // a verified copy differed from its source
};

FileResult failed(std::string cause) { return {FileOutcome::error, std::move(cause), false}; }

// One collection: the targets, the destination held for the run, the plan, then the copies that
// carry it out, then the outputs.
class CollectRun {
 public:
  CollectRun(const std::string& prproj_path, const std::string& dest_root, MediaRefList& refs,
             const CollectOptions& options)
      : prproj_path_(prproj_path),
        dest_root_(dest_root),
        refs_(refs),
        options_(options),
        io_(options.io != nullptr ? *options.io : system_copy_io()),
        folders_(referenced_temp_names(refs)) {
    result_.used_only = options.used_only;
    result_.sequences = options.sequences;
    result_.proxies = options.proxies;
    result_.fonts = options.fonts;
    for (MediaRef& ref : refs) {
      const bool left_out = ref.user_skip || (options.used_only && !is_used(ref, options.sequences)) ||
                            !proxy_choice_takes(options.proxies, ref);
      if (ref.status == RefStatus::ok && !left_out) targets_.push_back(&ref);
      if (ref.status == RefStatus::missing) ++result_.missing;
      if (ref.status == RefStatus::excluded || (ref.status == RefStatus::ok && left_out)) ++result_.excluded;
    }
    // Without a relinked project, an .aep is copied as it is too.
    if (options.make_relinked_copy) aeps_ = take_relinkable_aeps(targets_, refs);
  }

  // Takes the destination for the run (made, locked, cleared of stale temporary files).
  void hold_destination() {
    if (options_.dry_run) return;
    const bool made = create_folder(dest_root_);
    lock_ = FolderLock::try_acquire(dest_root_);
    if (!lock_) throw ReelhaulError(dest_root_ + ": " + std::string(FOLDER_BUSY_TEXT));
    folders_.prepare(dest_root_, made);
    if (options_.verify) {
      folders_.prepare(join_local(dest_root_, MHL_FOLDER_NAME));
      verifier_.emplace(dest_root_, io_, result_, options_.cancel, options_.copy_workers);
    }
    // A verified run holds the callbacks back while copies wait for their read-back.
    on_file_ = verifier_ ? verifier_->hold(options_.on_file) : options_.on_file;
    progress_ = verifier_ ? verifier_->hold(options_.progress) : options_.progress;
  }

  void plan(std::string_view xml_text) {
    const VolumeRules volume = options_.volume    ? *options_.volume
                               : options_.dry_run ? strict_volume_rules()
                                                  : volume_rules_of(dest_root_);
    ConfirmFn confirm;
    if (verifier_) {
      confirm = [this](const std::string& src, const std::string& candidate) {
        return verifier_->holds_source(src, candidate);
      };
    }
    aep_dests_ = aep_output_paths(aeps_, dest_root_, options_.by_type, volume, refs_);
    if (options_.make_relinked_copy && !options_.dry_run) start_rewrite(xml_text, volume);
    plan_ = plan_collection(
        prproj_path_, dest_root_, targets_, options_, volume, confirm,
        [this](const std::string& folder) { return folders_.state(folder) == FolderState::made; }, aep_dests_);
    result_.cancelled = plan_.stopped;
    if (!options_.dry_run && !options_.ignore_free_space && !plan_.stopped) refuse_what_cannot_fit();
  }

  void copy();
  void write_aeps();
  void write_outputs(std::string_view xml_text, bool was_gzip);
  CollectResult& result() { return result_; }

 private:
  // Ends the run before its first copy when the copies need more than the destination holds;
  // the folders the run made for it go again when they hold nothing.
  void refuse_what_cannot_fit() {
    const SpaceEstimate space = plan_space(plan_, dest_root_);
    if (space.fits()) return;
    lock_.reset();
    std::error_code ignored;
    for (const std::string& folder : {join_local(dest_root_, MHL_FOLDER_NAME), dest_root_}) {
      if (folders_.state(folder) == FolderState::made) std::filesystem::remove(to_fs_path(folder), ignored);
    }
    throw ReelhaulError(dest_root_ + ": " + not_enough_space_text(space.bytes, *space.free));
  }
  // The relinked copy's rewrite for the destinations the plan is expected to give: every target its
  // own name in its folder, every .aep the name chosen for it.
  void start_rewrite(std::string_view xml_text, const VolumeRules& volume) {
    std::unordered_map<const MediaRef*, std::string> expected;
    for (const MediaRef* target : targets_) expected.emplace(target, own_place(*target, dest_root_, options_, volume));
    for (std::size_t i = 0; i < aeps_.size(); ++i) expected.emplace(aeps_[i], aep_dests_[i]);
    RelinkPasses passes(relinked_refs(), [&expected](const MediaRef& ref) -> const std::string& {
      const auto found = expected.find(&ref);
      return found == expected.end() ? ref.dest : found->second;
    });
    rewrite_ahead_.emplace(xml_text, std::move(passes));
  }
  // The records the relinked copy rewrites, in the project's order: the targets, the relinked .aep
  // copies (the project names them; footage of an .aep stands only in its .aep) and what earlier
  // runs collected.
  std::vector<MediaRef*> relinked_refs() const {
    std::unordered_set<const MediaRef*> chosen(targets_.begin(), targets_.end());
    chosen.insert(aeps_.begin(), aeps_.end());
    for (const MediaRef* earlier : options_.earlier_copies) {
      if (!earlier->dest.empty()) chosen.insert(earlier);
    }
    std::vector<MediaRef*> relinked;
    for (MediaRef& ref : refs_) {
      if (chosen.contains(&ref) && ref.kind != MediaKind::aep_footage) relinked.push_back(&ref);
    }
    return relinked;
  }
  FileResult handle(std::size_t index, const std::optional<CopyAhead::Taken>& taken);
  FileResult share(const PlannedFile& file);
  FileResult copy_itself(PlannedFile& file);
  void report_start(const PlannedFile& file, std::size_t index);
  void report_outcome(PlannedFile& file, std::size_t index, const FileResult& handled);
  void read_back_frames(std::size_t last);

  const std::string& prproj_path_;
  const std::string& dest_root_;
  MediaRefList& refs_;
  const CollectOptions& options_;
  const CopyIo& io_;
  CollectResult result_;
  std::vector<MediaRef*> targets_;
  std::vector<MediaRef*> aeps_;         // .aep targets written as relinked copies, after the copies
  std::vector<std::string> aep_dests_;  // where each is written
  PreparedFolders folders_;
  std::unique_ptr<FolderLock> lock_;
  std::optional<CollectVerifier> verifier_;
  std::optional<RewriteAhead> rewrite_ahead_;
  OnFileFn on_file_ = options_.on_file;
  ProgressFn progress_ = options_.progress;
  CollectPlan plan_;
  SequenceOutcome sequence_outcome_;
  ByteProgress at_;
  std::uint64_t run_before_ = 0;   // bytes of the files handled before the current one
  std::uint64_t file_copied_ = 0;  // of the current file, as last reported
  CopiedBytesFn copied_bytes_;
  std::string dest_before_;       // what the current file's record named before the run
  std::vector<FileResult> done_;  // how each file of the plan fared, as far as handled
};

void CollectRun::copy() {
  if (result_.cancelled) return;
  std::vector<PlannedFile>& files = plan_.files;
  at_.file_count = files.size();
  for (const PlannedFile& file : files) at_.run_total += file.ref->size;
  if (options_.bytes) {
    copied_bytes_ = [this](std::uint64_t done) {
      at_.moved += done - file_copied_;
      file_copied_ = done;
      at_.file_done = std::min(done, at_.file_size);
      at_.run_done = run_before_ + at_.file_done;
      options_.bytes(at_);
    };
  }
  // Small files are copied ahead by a few workers, and taken in order at their turn.
  std::optional<CopyAhead> ahead;
  if (!options_.dry_run && !verifier_ && options_.copy_workers > 1) {
    ahead.emplace(
        files, [this](const std::string& folder) { return folders_.state(folder); }, options_.copy_workers,
        options_.cancel, io_);
  }
  done_.assign(files.size(), FileResult{FileOutcome::start, {}, false});
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (options_.cancel != nullptr && options_.cancel->is_set()) {
      result_.cancelled = true;
      break;
    }
    if (ahead) ahead->run_ahead(i);
    report_start(files[i], i);
    const std::optional<CopyAhead::Taken> taken =
        ahead && !options_.dry_run ? ahead->take(i, prproj_path_) : std::nullopt;
    const FileResult handled = handle(i, taken);
    done_[i] = handled;
    report_outcome(files[i], i, handled);
    if (result_.cancelled) break;
  }
  ahead.reset();  // copies made ahead of a stop are removed
}

void CollectRun::report_start(const PlannedFile& file, std::size_t index) {
  if (file.owner != nullptr && file.first_frame) {
    sequence_outcome_ = SequenceOutcome{};
    if (on_file_) on_file_(*file.owner, FileOutcome::start);
  }
  if (on_file_) on_file_(*file.ref, FileOutcome::start);
  if (options_.bytes) {
    at_.file_number = index + 1;
    at_.name = base_name(file.ref->path);
    at_.file_size = file.ref->size;
    file_copied_ = 0;
    at_.file_done = 0;
    at_.run_done = run_before_;
    options_.bytes(at_);
  }
}

// Carries out the plan for one file: nothing for an earlier copy, the shared copy of the same
// source, the copy made ahead, or a copy of its own.
FileResult CollectRun::handle(std::size_t index, const std::optional<CopyAhead::Taken>& taken) {
  PlannedFile& file = plan_.files[index];
  MediaRef& ref = *file.ref;
  dest_before_ = ref.dest;
  ref.name_mapped = file.name_mapped;
  if (!file.refusal.empty()) return failed(file.refusal);
  ref.dest = file.dest;
  ref.dest_reason = file.reason;
  if (options_.dry_run) return {file.skip ? FileOutcome::skipped : FileOutcome::copied, {}, false};
  try {
    if (file.shares) return share(file);
    if (file.skip) {
      // A verified run checks a skipped frame against its source too (a file was checked when
      // the plan was made); false is a stop.
      if (file.owner != nullptr && verifier_ && !verifier_->check_existing(ref.path, ref.dest)) {
        return {FileOutcome::cancelled, {}, false};
      }
      return {FileOutcome::skipped, {}, false};
    }
    if (taken) {
      if (!taken->complete) return {FileOutcome::cancelled, {}, false};
      // A copy made ahead moved its bytes before its turn.
      if (copied_bytes_) copied_bytes_(ref.size);
      file.source = taken->source;
      return {FileOutcome::copied, {}, false};
    }
    return copy_itself(file);
  } catch (const VerifyMismatch& mismatch) {
    return {FileOutcome::error, mismatch.what(), true};
  } catch (const ReelhaulError& error) {
    return failed(error.what());
  }
}

// A file whose source an earlier file of the plan copies: it names that copy, wherever the copy
// ended up, and fails with it.
FileResult CollectRun::share(const PlannedFile& file) {
  const MediaRef& copied = *plan_.files[*file.shares].ref;
  const FileResult& theirs = done_[*file.shares];
  if (theirs.outcome != FileOutcome::copied) return failed(theirs.cause);
  if (verifier_) {
    // Its copy may still wait for its read-back.
    verifier_->flush();
    if (const std::optional<std::string> failure = verifier_->failure_of(copied)) {
      return failure->empty() ? FileResult{FileOutcome::cancelled, {}, false} : failed(*failure);
    }
  }
  file.ref->dest = copied.dest;
  return {FileOutcome::skipped, {}, false};
}

// A copy the run makes itself. When another program takes the planned name while the copy is
// written, the copy takes the next free one: nothing is ever replaced. A frame keeps its name in
// its sequence's folder, so a frame whose name was taken fails instead.
FileResult CollectRun::copy_itself(PlannedFile& file) {
  MediaRef& ref = *file.ref;
  folders_.prepare(file.folder);
  RechooseFn rechoose;
  if (file.owner == nullptr) {
    rechoose = [this, &file, tried = file.dest]() mutable {
      // The name another program took is never the run's again.
      plan_.names.reserve(tried);
      Sameness free;
      free.run = &plan_.names;
      free.free_only = true;
      tried = unique_dest(file.folder, file.name, file.source, free).path;
      plan_.names.give(tried, file.source);
      return tried;
    };
  }
  bool complete = false;
  if (verifier_) {
    complete = verifier_->copy(ref, dest_before_, prproj_path_, copied_bytes_, std::move(rechoose));
  } else {
    CopyInProgress copy(io_, true);
    complete = copy_data(ref.path, ref.dest, options_.cancel, copy, {}, copied_bytes_);
    if (complete) {
      const std::string placed = finish_copy(copy, ref.dest, prproj_path_, rechoose);
      if (placed != ref.dest) ref.dest_reason = DestReason::numbered_other;
      ref.dest = placed;
      file.source = copy.source;
    }
  }
  return {complete ? FileOutcome::copied : FileOutcome::cancelled, {}, false};
}

void CollectRun::report_outcome(PlannedFile& file, std::size_t index, const FileResult& handled) {
  MediaRef& ref = *file.ref;
  switch (handled.outcome) {
    case FileOutcome::copied:
      ++result_.copied;
      if (file.source.read_only && !plan_.volume.keeps_read_only && !options_.dry_run) ++result_.read_only_not_kept;
      break;
    case FileOutcome::skipped:
      ref.note = NOTE_ALREADY_COPIED;
      ++result_.skipped;
      break;
    case FileOutcome::cancelled:
      result_.cancelled = true;
      ref.dest.clear();
      break;
    case FileOutcome::error:
      // A failed copy leaves no file under the chosen name, and a file that fails verification is
      // no copy of its source, so the record keeps the destination it had before this run (an
      // earlier run's complete copy, or none).
      ref.dest = dest_before_;
      ref.dest_reason = DestReason::own_name;
      ref.note = handled.mismatch ? handled.cause : std::string(NOTE_COPY_FAILED_PREFIX) + handled.cause;
      result_.errors.push_back(ref.path + " -> " + handled.cause);
      break;
    case FileOutcome::start: break;
  }
  if (options_.bytes && handled.outcome != FileOutcome::cancelled) {
    at_.file_done = at_.file_size;
    at_.run_done = run_before_ + at_.file_size;
    options_.bytes(at_);
  }
  run_before_ += at_.file_size;
  if (on_file_) on_file_(ref, handled.outcome);
  if (file.owner != nullptr) {
    sequence_outcome_.add(handled.outcome);
    if (file.first_frame) file.owner->dest = ref.dest;
    if (file.last_frame || result_.cancelled) {
      if (verifier_) read_back_frames(index);
      sequence_outcome_.settle(*file.owner);
      if (on_file_) on_file_(*file.owner, sequence_outcome_.outcome());
    }
  }
  if (progress_) progress_(index + 1, plan_.files.size() + aeps_.size(), base_name(ref.path));
}

// A verified run reads frames back behind their copies, so a frame reported as copied may still
// fail: the sequence's outcome waits for its frames' read-backs, and names its first frame's copy
// only where that frame kept one. `last` is the sequence's last frame handled.
void CollectRun::read_back_frames(std::size_t last) {
  verifier_->flush();
  std::size_t first = last;
  while (!plan_.files[first].first_frame) --first;
  SequenceOutcome outcome;
  for (std::size_t i = first; i <= last; ++i) {
    FileOutcome frame = done_[i].outcome;
    if (frame == FileOutcome::copied) {
      if (const std::optional<std::string> failure = verifier_->failure_of(*plan_.files[i].ref)) {
        frame = failure->empty() ? FileOutcome::cancelled : FileOutcome::error;
      }
    }
    outcome.add(frame);
  }
  sequence_outcome_ = outcome;
  plan_.files[last].owner->dest = plan_.files[first].ref->dest;
}

// Each After Effects project that names footage, written as its relinked copy once the footage is
// collected: reported as a file of the run, after the others.
void CollectRun::write_aeps() {
  if (result_.cancelled || aeps_.empty()) return;
  const FootageDestFn dest_of = footage_dests(targets_);
  for (std::size_t i = 0; i < aeps_.size(); ++i) {
    if (options_.cancel != nullptr && options_.cancel->is_set()) {
      result_.cancelled = true;
      return;
    }
    MediaRef& aep = *aeps_[i];
    if (on_file_) on_file_(aep, FileOutcome::start);
    const std::string before = aep.dest;
    aep.dest = aep_dests_[i];
    const std::string own_name = portable_name(base_name(aep.path), plan_.volume);
    aep.name_mapped = own_name != base_name(aep.path);
    aep.dest_reason = own_name == base_name(aep.dest) ? DestReason::own_name : DestReason::numbered_run;
    FileOutcome outcome = FileOutcome::copied;
    if (!options_.dry_run) {
      try {
        folders_.prepare(std::string(local_parent(aep.dest)));
        const std::string planned = aep.dest;
        aep.dest = write_relinked_aep(aep.path, planned, dest_of, io_);
        // Another file stood at the planned name: the copy went to a numbered one beside it.
        if (path_key(aep.dest) != path_key(planned)) aep.dest_reason = DestReason::numbered_other;
        if (verifier_) verifier_->add_written(aep.dest);
      } catch (const ReelhaulError& error) {
        aep.dest = before;
        aep.note = std::string(NOTE_COPY_FAILED_PREFIX) + error.what();
        result_.errors.push_back(aep.path + " -> " + error.what());
        outcome = FileOutcome::error;
      }
    }
    if (outcome == FileOutcome::copied) ++result_.copied;
    if (on_file_) on_file_(aep, outcome);
    if (progress_) {
      progress_(plan_.files.size() + i + 1, plan_.files.size() + aeps_.size(), base_name(aep.path));
    }
  }
}

void CollectRun::write_outputs(std::string_view xml_text, bool was_gzip) {
  if (verifier_) verifier_->flush();
  // Before the outputs say the run is complete, what it collected must survive a power cut.
  if (!options_.dry_run) folders_.flush();
  write_aeps();
  if (options_.dry_run) return;
  if (options_.make_relinked_copy && !result_.cancelled) {
    result_.relinked_prproj = write_relinked_copy(prproj_path_, dest_root_, relinked_refs(), xml_text, was_gzip, io_,
                                                  rewrite_ahead_ ? &*rewrite_ahead_ : nullptr);
    if (verifier_) verifier_->add_written(result_.relinked_prproj);
  }
  if (verifier_) result_.verification = verifier_->summary();
  result_.report_path = write_report(prproj_path_, dest_root_, refs_, result_, io_);
  if (verifier_) {
    verifier_->add_written(result_.report_path);
    verifier_->seal();
  }
}

}  // namespace

std::string counts_text(const CollectResult& result) {
  return counts_text(result.copied, result.skipped, result.missing, result.excluded);
}

CollectResult collect_files(const std::string& prproj_path, const std::string& dest_root, MediaRefList& refs,
                            std::string_view xml_text, bool was_gzip, const CollectOptions& options) {
  CollectRun run(prproj_path, dest_root, refs, options);
  run.hold_destination();
  run.plan(xml_text);
  run.copy();
  run.write_outputs(xml_text, was_gzip);
  return std::move(run.result());
}

}  // namespace reelhaul
