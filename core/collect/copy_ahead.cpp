#include "core/collect/copy_ahead.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/util/errors.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

// Files after the run's current one that may wait in the workers' hands, per worker.
constexpr std::size_t AHEAD_PER_WORKER = 4;

}  // namespace

// One file handed to the workers. Its fields are the worker's until `state` is done.
struct CopyAhead::Job {
  explicit Job(const CopyIo& io) : copy(io, true) {}

  enum class State : unsigned char { queued, running, done };
  State state = State::queued;  // under the mutex
  std::string src;
  std::string dest;
  CopyInProgress copy;  // removes its temporary file unless renamed
  bool stopped = false;
  bool failed = false;
};

CopyAhead::CopyAhead(std::span<const PlannedFile> files, std::function<FolderState(const std::string&)> folder_state,
                     unsigned workers, const CancelFlag* cancel, const CopyIo& io)
    : files_(files),
      folder_state_(std::move(folder_state)),
      worker_count_(workers),
      cancel_(cancel),
      io_(io),
      jobs_(files.size()) {}

CopyAhead::~CopyAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

bool CopyAhead::may_run_ahead(std::size_t index) const {
  const PlannedFile& file = files_[index];
  return !file.skip && file.refusal.empty() && file.ref->size <= MAX_FILE_BYTES &&
         folder_state_(file.folder) != FolderState::unprepared;
}

void CopyAhead::run_ahead(std::size_t next) {
  if (worker_count_ < 2) return;
  const std::size_t end = std::min(files_.size(), next + 1 + AHEAD_PER_WORKER * worker_count_);
  for (std::size_t index = next + 1; index < end; ++index) {
    if (jobs_[index] || !may_run_ahead(index)) continue;
    if (workers_.empty()) {
      try {
        for (unsigned i = 0; i < worker_count_; ++i) workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        // No more threads to be had: those that started do the work; with none, the run does.
        if (workers_.empty()) {
          worker_count_ = 0;
          return;
        }
      }
    }
    auto job = std::make_unique<Job>(io_);
    job->src = files_[index].ref->path;
    job->dest = files_[index].dest;
    {
      std::lock_guard lock(mutex_);
      queue_.emplace(index, job.get());
    }
    jobs_[index] = std::move(job);
    queued_.notify_one();
  }
}

std::optional<CopyAhead::Taken> CopyAhead::take(std::size_t index, const std::string& project_path) {
  if (!jobs_[index]) return std::nullopt;
  {
    std::unique_lock lock(mutex_);
    Job& job = *jobs_[index];
    if (job.state == Job::State::queued) {
      // Not begun yet: the run copies it itself rather than wait.
      queue_.erase(index);
      lock.unlock();
      jobs_[index].reset();
      return std::nullopt;
    }
    done_.wait(lock, [&job] { return job.state == Job::State::done; });
  }
  const std::unique_ptr<Job> job = std::move(jobs_[index]);
  if (job->failed) return std::nullopt;
  // A stop seen now stands for one seen by the copy's last read.
  if (job->stopped || (cancel_ != nullptr && cancel_->is_set())) return Taken{};
  const FileIdentity source = job->copy.source;

  // The name was free when the plan gave it. Something the file system holds equal to it may have
  // come since: then the run takes the file over. Where the file system can take a name only
  // while it is free, that is one round trip (a network share's folder serves its creates and
  // renames one at a time).
  try {
    if (rename_open_temp_if_free(io_, job->copy.out, job->copy.temp, job->dest)) return Taken{true, source};
    std::error_code error;
    const auto type = std::filesystem::symlink_status(to_fs_path(job->dest), error).type();
    if (type != std::filesystem::file_type::not_found) return std::nullopt;
    // Nothing at the name: nothing there can be the project file.
    rename_open_temp(io_, job->copy.out, job->copy.temp, job->dest, project_path);
  } catch (const ReelhaulError&) {
    return std::nullopt;  // the run does it again and meets the failure itself
  }
  return Taken{true, source};
}

void CopyAhead::work() {
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = queue_.begin()->second;
      queue_.erase(queue_.begin());
      job->state = Job::State::running;
    }
    run_job(*job);
    {
      std::lock_guard lock(mutex_);
      job->state = Job::State::done;
    }
    done_.notify_all();
  }
}

void CopyAhead::run_job(Job& job) const {
  try {
    if (!copy_data(job.src, job.dest, cancel_, job.copy)) {
      job.stopped = true;
      return;
    }
    finish_data(job.copy, job.dest);
  } catch (...) {
    job.failed = true;  // the run does it again and meets the failure itself
  }
}

}  // namespace reelhaul
