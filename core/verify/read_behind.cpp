#include "core/verify/read_behind.h"

#include <algorithm>
#include <cerrno>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "core/fs/thread_buffer.h"
#include "core/util/errors.h"

namespace reelhaul {

ReadBehind::ReadBehind(const CancelFlag* cancel) : cancel_(cancel) {
  try {
    reader_ = std::thread([this] { work(); });
  } catch (const std::system_error&) {
    // No thread to be had: wait() reads each copy back itself.
  }
}

ReadBehind::~ReadBehind() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (reader_.joinable()) reader_.join();
  for (Item& item : items_) {
    if (item.fd >= 0) item.copy->io->close(item.fd);
  }
}

ReadBehind::Ticket ReadBehind::add(CopyInProgress& copy, std::string name) {
  std::lock_guard lock(mutex_);
  Item& added = items_.emplace_back();
  added.copy = &copy;
  added.name = std::move(name);
  return first_ + items_.size() - 1;
}

void ReadBehind::written(Ticket ticket, std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    item(ticket).written = bytes;
  }
  changed_.notify_all();
}

void ReadBehind::complete(Ticket ticket) {
  {
    std::lock_guard lock(mutex_);
    item(ticket).complete = true;
  }
  changed_.notify_all();
}

void ReadBehind::abandon(Ticket ticket) {
  std::unique_lock lock(mutex_);
  Item& abandoned = item(ticket);
  abandoned.abandoned = true;
  changed_.notify_all();
  changed_.wait(lock, [&abandoned] { return !abandoned.busy; });
  finish(abandoned);
  abandoned.released = true;
  drop_released();
}

bool ReadBehind::ready(Ticket ticket) {
  std::lock_guard lock(mutex_);
  return item(ticket).done;
}

ReadBackResult ReadBehind::wait(Ticket ticket) {
  std::unique_lock lock(mutex_);
  Item& waited = item(ticket);
  if (reader_.joinable()) {
    changed_.wait(lock, [&waited] { return waited.done; });
  } else {
    // Every copy before a complete one is complete: each step settles one.
    while (!waited.done) {
      const std::size_t next = next_item();
      if (items_[next].fd < 0) {
        read_group(lock, next);
      } else {
        read_range(lock, items_[next]);
      }
    }
  }
  ReadBackResult result = std::move(waited.result);
  waited.released = true;
  drop_released();
  return result;
}

// The first copy not yet read back (abandoned ones are settled on the way); NONE when none.
std::size_t ReadBehind::next_item() {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    Item& candidate = items_[i];
    if (candidate.done) continue;
    if (candidate.abandoned && !candidate.busy) {
      finish(candidate);
      continue;
    }
    return i;
  }
  return NONE;
}

bool ReadBehind::ranges_possible(const Item& item) const {
  const CopyIo& io = *item.copy->io;
  return io.write_back_range && io.drop_cached;
}

void ReadBehind::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    std::size_t next = NONE;
    changed_.wait(lock, [this, &next] {
      if (stopping_) return true;
      next = next_item();
      if (next == NONE) return false;
      const Item& candidate = items_[next];
      if (candidate.complete) return true;
      // Behind its writer by a chunk at least.
      return ranges_possible(candidate) && candidate.written - candidate.read >= COPY_CHUNK_BYTES;
    });
    if (stopping_) return;
    // A complete copy not begun is read back with those after it; one begun goes on in ranges.
    if (items_[next].complete && items_[next].fd < 0) {
      read_group(lock, next);
    } else {
      read_range(lock, items_[next]);
    }
    changed_.notify_all();
  }
}

// Reads back the copy at `first` and the complete copies right after it in one read_back.
void ReadBehind::read_group(std::unique_lock<std::mutex>& lock, std::size_t first) {
  std::vector<Item*> group;
  std::vector<ReadBackItem> reads;
  for (std::size_t i = first; i < items_.size() && group.size() < GROUP_FILES; ++i) {
    Item& candidate = items_[i];
    if (!candidate.complete || candidate.abandoned || candidate.fd >= 0) break;
    candidate.busy = true;
    group.push_back(&candidate);
    reads.push_back({candidate.copy, candidate.name});
  }
  lock.unlock();
  std::vector<ReadBackResult> results = read_back(reads, cancel_);
  lock.lock();
  for (std::size_t i = 0; i < group.size(); ++i) {
    group[i]->result = std::move(results[i]);
    group[i]->busy = false;
    group[i]->done = true;
  }
}

// Reads back the part of `item` written since its last range: written out and waited for, dropped
// from the cache, then read from the device. The last range reads to the file's end.
void ReadBehind::read_range(std::unique_lock<std::mutex>& lock, Item& item) {
  const std::uint64_t begin = item.read;
  const std::uint64_t end = item.written;
  const bool last = item.complete;
  item.busy = true;
  lock.unlock();

  const CopyIo& io = *item.copy->io;
  std::string error;
  bool stopped = false;
  std::uint64_t at = begin;
  const auto fail = [&](int code) { error = system_message(item.name, code); };
  if (item.fd < 0) {
    item.fd = open_copy_uncached(*item.copy);
    if (item.fd < 0) fail(errno);
  }
  if (error.empty() && end > begin && io.write_back_range(item.copy->out, begin, end - begin, true) < 0) fail(errno);
  // The last range is dropped to the end, where its part of a page lies.
  if (error.empty() && io.drop_cached(item.fd, begin, last ? 0 : end - begin) < 0) fail(errno);
  char* buffer = thread_buffer(ThreadBuffer::hash);
  while (error.empty() && (last || at < end)) {
    if (cancel_ != nullptr && cancel_->is_set()) {
      stopped = true;
      break;
    }
    const std::size_t want =
        last ? COPY_CHUNK_BYTES : static_cast<std::size_t>(std::min<std::uint64_t>(COPY_CHUNK_BYTES, end - at));
    const std::int64_t got = io.read(item.fd, buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(errno);
      break;
    }
    if (got == 0) break;  // shorter than written: its hash tells
    item.hash.update(std::string_view(buffer, static_cast<std::size_t>(got)));
    at += static_cast<std::uint64_t>(got);
  }

  lock.lock();
  item.busy = false;
  item.read = at;
  if (!error.empty()) {
    item.result.error = std::move(error);
  } else if (!stopped && last) {
    item.result.hash = item.hash.digest();
  } else if (!stopped && at == end) {
    return;  // behind its writer again
  }
  finish(item);
}

// Settles a copy the reader is done with (read back, failed, stopped or abandoned).
void ReadBehind::finish(Item& item) {
  if (item.fd >= 0) item.copy->io->close(std::exchange(item.fd, -1));
  item.done = true;
}

void ReadBehind::drop_released() {
  while (!items_.empty() && items_.front().released) {
    items_.pop_front();
    ++first_;
  }
}

}  // namespace reelhaul
