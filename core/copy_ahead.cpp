#include "core/copy_ahead.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "core/errors.h"
#include "core/paths.h"
#include "core/unique_dest.h"

namespace reelhaul {
namespace {

// Targets after the run's current one that may wait in the workers' hands, per worker.
constexpr std::size_t AHEAD_PER_WORKER = 4;

}  // namespace

// What a target's destination name depends on.
struct CopyAhead::Names {
  std::string folder;
  std::string folder_key;  // path_key of the folder
  std::string filename;    // the name it takes before any numbering
  NameKey name;            // of that name
};

// One target handed to the workers. Its fields are the worker's until `state` is done.
struct CopyAhead::Job {
  explicit Job(const CopyIo& io) : copy(io) {}

  enum class State : unsigned char { queued, running, done };
  State state = State::queued;  // under the mutex
  std::string src;
  std::string folder;
  std::string filename;
  std::string dest;
  CopyInProgress copy;  // removes its temporary file unless renamed
  bool name_free = false;  // in a folder the run made, under a name no other target can take
  bool skip = false;
  DestReason reason = DestReason::own_name;
  FileIdentity source;
  bool stopped = false;
  bool failed = false;
};

CopyAhead::CopyAhead(std::span<MediaRef* const> targets, std::function<std::string(const MediaRef&)> folder_of,
                     std::function<std::string(const MediaRef&)> name_of,
                     std::function<FolderState(const std::string&)> folder_state, unsigned workers,
                     const CancelFlag* cancel, const CopyIo& io, Sameness sameness)
    : targets_(targets),
      folder_of_(std::move(folder_of)),
      name_of_(std::move(name_of)),
      folder_state_(std::move(folder_state)),
      worker_count_(workers),
      cancel_(cancel),
      io_(io),
      sameness_(std::move(sameness)),
      names_(targets.size()),
      jobs_(targets.size()) {}

CopyAhead::~CopyAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

const CopyAhead::Names& CopyAhead::names_of(std::size_t index) {
  std::unique_ptr<Names>& names = names_[index];
  if (!names) {
    const MediaRef& ref = *targets_[index];
    std::string folder = folder_of_(ref);
    std::string folder_key = path_key(folder);
    std::string filename = name_of_(ref);
    NameKey key = name_key(filename);
    names = std::make_unique<Names>(Names{std::move(folder), std::move(folder_key), std::move(filename), std::move(key)});
  }
  return *names;
}

bool CopyAhead::may_run_ahead(std::size_t next, std::size_t index) {
  if (targets_[index]->size > MAX_FILE_BYTES) return false;
  if (name_shared_.empty()) find_shared_names();
  if (name_shared_[index]) return false;
  const Names& mine = names_of(index);
  if (folder_state_(mine.folder) == FolderState::unprepared) return false;
  for (std::size_t earlier = next; earlier < index; ++earlier) {
    const Names& theirs = names_of(earlier);
    if (theirs.folder_key == mine.folder_key &&
        (is_candidate_name(theirs.name, mine.name) || is_candidate_name(mine.name, theirs.name))) {
      return false;
    }
  }
  return true;
}

void CopyAhead::run_ahead(std::size_t next) {
  if (worker_count_ < 2) return;
  const std::size_t end = std::min(targets_.size(), next + 1 + AHEAD_PER_WORKER * worker_count_);
  for (std::size_t index = next + 1; index < end; ++index) {
    if (jobs_[index] || !may_run_ahead(next, index)) continue;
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
    const MediaRef& ref = *targets_[index];
    const Names& names = names_of(index);
    auto job = std::make_unique<Job>(io_);
    job->src = ref.path;
    job->folder = names.folder;
    job->filename = names.filename;
    job->name_free = folder_state_(names.folder) == FolderState::made &&
                     (sameness_.run == nullptr || !sameness_.run->is_reserved(join_local(job->folder, job->filename)));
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
  if (job->skip) return Taken{std::move(job->dest), true, false, job->reason, job->source};
  // A stop seen now stands for one seen by the copy's last read.
  if (job->stopped || (cancel_ != nullptr && cancel_->is_set())) return Taken{};
  const FileIdentity source = job->copy.source;

  // The name was free or a symbolic link when the worker chose it. Something the file system
  // holds equal to it (though is_candidate_name did not) may have come since: then the run
  // chooses again. Where the file system can take a name only while it is free, that is one
  // round trip (a network share's folder serves its creates and renames one at a time).
  try {
    if (rename_open_temp_if_free(io_, job->copy.out, job->copy.temp, job->dest)) {
      return Taken{std::move(job->dest), false, true, job->reason, source};
    }
  } catch (const ReelhaulError&) {
    return std::nullopt;  // the run does it again and meets the failure itself
  }
  std::error_code error;
  const std::filesystem::file_type type = std::filesystem::symlink_status(to_fs_path(job->dest), error).type();
  if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::symlink) {
    return std::nullopt;
  }
  try {
    // Nothing at the name: nothing there can be the project file.
    rename_open_temp(io_, job->copy.out, job->copy.temp, job->dest,
                     type == std::filesystem::file_type::symlink ? project_path : std::string());
  } catch (const ReelhaulError&) {
    return std::nullopt;  // the run does it again and meets the failure itself
  }
  return Taken{std::move(job->dest), false, true, job->reason, source};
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

void CopyAhead::find_shared_names() {
  // Per folder, the names of the targets so far and the names they are numbered forms of.
  struct Seen {
    std::unordered_set<std::string> names;
    std::unordered_set<std::string> numbered_from;
  };
  std::unordered_map<std::string, Seen> folders;
  name_shared_.assign(targets_.size(), false);
  for (std::size_t index = 0; index < targets_.size(); ++index) {
    const Names& names = names_of(index);
    Seen& seen = folders[names.folder_key];
    const std::optional<std::string> origin = numbered_from(names.name);
    name_shared_[index] = seen.names.contains(names.name.whole) || seen.numbered_from.contains(names.name.whole) ||
                          (origin && seen.names.contains(*origin));
    seen.names.insert(names.name.whole);
    if (origin) seen.numbered_from.insert(*origin);
  }
}

void CopyAhead::run_job(Job& job) const {
  try {
    if (job.name_free) {
      job.dest = join_local(job.folder, job.filename);
    } else {
      std::error_code error;
      job.source = real_disk().identity(job.src, error);
      if (error) throw ReelhaulError(job.src + ": " + error.message());
      UniqueDest chosen = unique_dest(job.folder, job.filename, job.source, sameness_);
      job.dest = std::move(chosen.path);
      job.reason = chosen.reason;
      if (chosen.skip) {
        job.skip = true;
        return;
      }
    }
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
