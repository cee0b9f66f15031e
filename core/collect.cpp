#include "core/collect.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_set>

#include "core/copy_ahead.h"
#include "core/copy_file.h"
#include "core/errors.h"
#include "core/file_lock.h"
#include "core/messages.h"
#include "core/mhl_folder.h"
#include "core/paths.h"
#include "core/relink.h"
#include "core/report.h"
#include "core/unique_dest.h"
#include "core/verified_collection.h"
#include "core/verify_copy.h"

namespace reelhaul {
namespace {

void create_folder(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(to_fs_path(folder), error);
  if (error) throw ReelhaulError(folder + ": " + error.message());
}

// Folders this run has cleared of stale temporary files. Each file still makes its folder, in
// case it was removed since the last file.
class PreparedFolders {
 public:
  // `referenced`: the project's files whose names look like our temporary names; they are the
  // user's and stay.
  explicit PreparedFolders(std::vector<std::string> referenced) : referenced_(std::move(referenced)) {}

  void prepare(const std::string& folder) {
    create_folder(folder);
    if (done_.contains(folder)) return;
    remove_stale_temp_files(folder, referenced_);
    done_.insert(folder);
    used_.push_back(folder);
  }

  bool prepared(const std::string& folder) const { return done_.contains(folder); }

  // Makes every file written into the prepared folders durable.
  void flush() const {
    if (has_file_system_flush()) flush_file_systems(used_);  // else each copy was flushed before its rename
  }

 private:
  std::vector<std::string> referenced_;
  std::unordered_set<std::string> done_;
  std::vector<std::string> used_;
};

std::vector<std::string> referenced_temp_names(const MediaRefList& refs) {
  std::vector<std::string> found;
  for (const MediaRef& ref : refs) {
    if (is_temp_name(base_name(ref.path))) found.push_back(ref.path);
  }
  return found;
}

}  // namespace

CollectResult collect_files(const std::string& prproj_path, const std::string& dest_root, MediaRefList& refs,
                            std::string_view xml_text, bool was_gzip, const CollectOptions& options) {
  const CopyIo& io = options.io != nullptr ? *options.io : system_copy_io();
  CollectResult result;

  std::vector<MediaRef*> targets;
  for (MediaRef& ref : refs) {
    if (ref.status == RefStatus::ok && !ref.user_skip) targets.push_back(&ref);
    if (ref.status == RefStatus::missing) ++result.missing;
    if (ref.status == RefStatus::excluded || (ref.status == RefStatus::ok && ref.user_skip)) ++result.excluded;
  }

  PreparedFolders folders(referenced_temp_names(refs));
  std::unique_ptr<FolderLock> lock;
  if (!options.dry_run) {
    create_folder(dest_root);
    lock = FolderLock::try_acquire(dest_root);
    if (!lock) throw ReelhaulError(dest_root + ": 別のコピーがこのフォルダで実行中です");
    folders.prepare(dest_root);
  }
  std::optional<CollectVerifier> verifier;
  if (options.verify && !options.dry_run) {
    folders.prepare(join_local(dest_root, MHL_FOLDER_NAME));
    verifier.emplace(dest_root, io, result, options.cancel);
  }
  // A verified run holds the callbacks back while copies wait for their read-back.
  const OnFileFn on_file = verifier ? verifier->hold(options.on_file) : options.on_file;
  const ProgressFn progress = verifier ? verifier->hold(options.progress) : options.progress;

  const auto folder_of = [&](const MediaRef& ref) {
    return options.by_type ? join_local(dest_root, category_folder(path_extension(ref.path))) : dest_root;
  };
  // Small files are copied ahead by a few workers, and taken in order at their turn.
  std::optional<CopyAhead> ahead;
  if (!options.dry_run && !verifier && options.copy_workers > 1) {
    ahead.emplace(targets, folder_of, [&folders](const std::string& folder) { return folders.prepared(folder); },
                  options.copy_workers, options.cancel, io);
  }

  const std::uint64_t total = targets.size();
  for (std::uint64_t i = 0; i < total; ++i) {
    if (options.cancel != nullptr && options.cancel->is_set()) {
      result.cancelled = true;
      break;
    }
    if (ahead) ahead->run_ahead(i);
    MediaRef& ref = *targets[i];
    const std::string folder = folder_of(ref);
    const std::string filename(base_name(ref.path));
    if (on_file) on_file(ref, FileOutcome::start);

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
        UniqueDest chosen = taken ? UniqueDest{taken->dest, taken->skip} : unique_dest(folder, filename, ref.path);
        ref.dest = std::move(chosen.path);
        // A verified run checks a skipped file against its source too; false from either is a stop.
        if (chosen.skip && (!verifier || verifier->check_existing(ref.path, ref.dest))) {
          ref.note = NOTE_ALREADY_COPIED;
          ++result.skipped;
          outcome = FileOutcome::skipped;
        } else if (!chosen.skip && (taken      ? taken->complete
                                    : verifier ? verifier->copy(ref, dest_before, prproj_path)
                                               : copy_file(ref.path, ref.dest, options.cancel, io, prproj_path))) {
          ++result.copied;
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
      const bool mismatch = dynamic_cast<const VerifyMismatch*>(&error) != nullptr;
      ref.note = mismatch ? std::string(error.what()) : std::string(NOTE_COPY_FAILED_PREFIX) + error.what();
      result.errors.push_back(ref.path + " -> " + error.what());
      outcome = FileOutcome::error;
    }

    if (on_file) on_file(ref, outcome);
    if (progress) progress(i + 1, total, filename);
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
