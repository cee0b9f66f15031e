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

#include "core/collect/collect_plan.h"
#include "core/collect/copy_file.h"
#include "core/util/cancel_flag.h"

namespace reelhaul {

// What the run has done to a destination folder, as CopyAhead asks it.
enum class FolderState : unsigned char {
  unprepared,  // not yet made and cleared of stale temporary files by the run
  prepared,
  made,  // prepared, and created by this run: nothing but this run's files can be in it
};

// Copies of a collection's small files, made ahead of the run by a few workers.
//
// The run still handles its files one after another on its own thread, and reports each in
// order; the workers only take the data of the files after the run's current one off its hands.
// A worker copies a file's data into a temporary file beside its planned destination, with the
// source's times; the run, at that file's turn, waits for it and renames it into place. So
// nothing stands under a final name before its file's turn, and a stop removes every temporary
// file of the files after it: the destination is what a run one file at a time leaves.
//
// A file is copied ahead only when the plan copies it (no skip, no refusal), its source is no
// larger than MAX_FILE_BYTES (larger ones are copied by the run itself), and its folder has been
// prepared by the run (made, and cleared of stale temporary files), so that a stop never leaves a
// folder that no started file asked for. The plan has given every file its own name, so no copy
// made ahead depends on another. A copy made ahead that fails, or whose name another program took
// meanwhile, is not reported: the run does that file again itself, and so meets the failure as a
// run one file at a time would.
class CopyAhead {
 public:
  static constexpr std::uint64_t MAX_FILE_BYTES = COPY_CHUNK_BYTES;

  // `files` (the plan's) and their records stay the run's; workers read only each file's source
  // path and destination. `folder_state` tells what the run has done to a folder; it is called on
  // the run's thread only. `workers` threads are started at the first copy made ahead. `cancel`
  // (may be null) stops the copies under way.
  CopyAhead(std::span<const PlannedFile> files, std::function<FolderState(const std::string&)> folder_state,
            unsigned workers, const CancelFlag* cancel, const CopyIo& io);
  // Stops the workers once their copies under way have ended; every copy not taken is removed.
  ~CopyAhead();
  CopyAhead(const CopyAhead&) = delete;
  CopyAhead& operator=(const CopyAhead&) = delete;

  // The run's next file is `next`: hands the files after it that may be copied ahead, up to a few
  // per worker, to the workers.
  void run_ahead(std::size_t next);

  // A file copied ahead, at its turn.
  struct Taken {
    bool complete = false;  // copied and renamed into place; false: stopped
    FileIdentity source;    // the source as its copy found it
  };
  // Waits for the copy of the file at `index` (after its "start" has been reported) and, unless
  // the run has been stopped, renames it into place, never over anything nor over `project_path`.
  // nullopt when the file was not copied ahead, or its copy failed or found its name taken: the
  // run then handles the file itself.
  std::optional<Taken> take(std::size_t index, const std::string& project_path);

 private:
  struct Job;

  bool may_run_ahead(std::size_t index) const;
  void work();
  void run_job(Job& job) const;

  std::span<const PlannedFile> files_;
  std::function<FolderState(const std::string&)> folder_state_;
  unsigned worker_count_;
  const CancelFlag* cancel_;
  const CopyIo& io_;
  std::vector<std::unique_ptr<Job>> jobs_;  // by file, while handed to the workers

  std::mutex mutex_;
  std::condition_variable queued_;     // a job was queued, or the workers are to stop
  std::condition_variable done_;       // a job has ended
  std::map<std::size_t, Job*> queue_;  // jobs not yet begun, by file
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace reelhaul
