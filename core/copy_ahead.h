#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/cancel_flag.h"
#include "core/copy_file.h"
#include "core/media_ref.h"
#include "core/unique_dest.h"

namespace reelhaul {

// What the run has done to a destination folder, as CopyAhead asks it.
enum class FolderState : unsigned char {
  unprepared,  // not yet made and cleared of stale temporary files by the run
  prepared,
  made,  // prepared, and created by this run: nothing but this run's files can be in it
};

// Copies of a collection's small files, made ahead of the run by a few workers.
//
// The run still handles its targets one after another on its own thread, and reports each in
// order; the workers only take the file work of the targets after the run's current one off its
// hands. For a target copied ahead, a worker chooses the destination name (unique_dest) and copies
// the data into a temporary file, with the source's times; the run, at that target's turn, waits
// for it and renames it into place. So nothing stands under a final name before its target's turn,
// and a stop removes every temporary file of the targets after it: the destination is what a run
// one file at a time leaves.
//
// A target is copied ahead only when
// - its file is no larger than MAX_FILE_BYTES (as the scan found it; larger ones are copied by the
//   run itself, as before),
// - its folder has been prepared by the run (made, and cleared of stale temporary files), so that a
//   stop never leaves a folder that no started target asked for, and
// - no earlier target goes to the same folder under a name that it, or a numbered form of it,
//   could take (is_candidate_name): its name then depends on theirs, and on what the run gave
//   them, so it waits for its own turn. A worker therefore never meets a name the run has given
//   out, and judges only what earlier runs and other programs left.
// A copy made ahead that fails, or whose name was taken meanwhile, is not reported: the run does
// that target again itself, and so meets the failure as a run one file at a time would.
class CopyAhead {
 public:
  static constexpr std::uint64_t MAX_FILE_BYTES = COPY_CHUNK_BYTES;

  // `targets` and the records stay the run's; workers read only each target's path. `folder_of`
  // gives a target's destination folder, `folder_state` what the run has done to a folder; both
  // are called on the run's thread only. `workers` threads are started at the first copy made
  // ahead. `cancel` (may be null) stops the copies under way.
  //
  // In a folder the run made, a target whose name no earlier target of that folder shares (nor a
  // numbered form of it) takes its own name without a look at the disk: nothing can stand there
  // but a file of another program, which the rename meets (CopyIo::rename_new) or the run's look
  // before it, as in any other folder.
  // `name_of` gives the name a target takes in its folder before any numbering (its source's name
  // in the form the destination accepts); called on the run's thread only.
  CopyAhead(std::span<MediaRef* const> targets, std::function<std::string(const MediaRef&)> folder_of,
            std::function<std::string(const MediaRef&)> name_of,
            std::function<FolderState(const std::string&)> folder_state, unsigned workers,
            const CancelFlag* cancel, const CopyIo& io, Sameness sameness = {});
  // Stops the workers once their copies under way have ended; every copy not taken is removed.
  ~CopyAhead();
  CopyAhead(const CopyAhead&) = delete;
  CopyAhead& operator=(const CopyAhead&) = delete;

  // The run's next target is `next`: hands the targets after it that may be copied ahead, up to
  // a few per worker, to the workers.
  void run_ahead(std::size_t next);

  // A target copied ahead, at its turn.
  struct Taken {
    std::string dest;       // its destination: the existing file when `skip`
    bool skip = false;      // an earlier copy of it is already there
    bool complete = false;  // copied and renamed into place; false and not `skip`: stopped
    DestReason reason = DestReason::own_name;
    FileIdentity source;    // the source as the worker found it
  };
  // Waits for the copy of the target at `index` (after its "start" has been reported) and, unless
  // the run has been stopped, renames it into place, never over `project_path`. nullopt when the
  // target was not copied ahead, or its copy failed or found its name taken: the run then handles
  // the target itself.
  std::optional<Taken> take(std::size_t index, const std::string& project_path);

 private:
  struct Job;
  struct Names;

  bool may_run_ahead(std::size_t next, std::size_t index);
  const Names& names_of(std::size_t index);
  void work();
  void run_job(Job& job) const;
  void find_shared_names();

  std::span<MediaRef* const> targets_;
  std::function<std::string(const MediaRef&)> folder_of_;
  std::function<std::string(const MediaRef&)> name_of_;
  std::function<FolderState(const std::string&)> folder_state_;
  unsigned worker_count_;
  const CancelFlag* cancel_;
  const CopyIo& io_;
  Sameness sameness_;  // read by the workers: holds nothing the run changes
  std::vector<std::unique_ptr<Names>> names_;  // by target, made when first needed
  // By target: whether an earlier target of its folder has its name or a numbered form of it, or
  // it a numbered form of theirs (made for every target at the first copy made ahead).
  std::vector<bool> name_shared_;
  std::vector<std::unique_ptr<Job>> jobs_;     // by target, while handed to the workers

  std::mutex mutex_;
  std::condition_variable queued_;  // a job was queued, or the workers are to stop
  std::condition_variable done_;    // a job has ended
  std::map<std::size_t, Job*> queue_;  // jobs not yet begun, by target
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace reelhaul
