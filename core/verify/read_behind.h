#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "core/collect/copy_file.h"
#include "core/util/cancel_flag.h"
#include "core/verify/verify_copy.h"
#include "core/verify/xxh64.h"

namespace reelhaul {

// Reads copies back from the storage device on a thread of its own, while the run writes the next
// ones, so that the device writes and reads at once instead of in turns.
//
// A copy is added once its temporary file exists, and told after every chunk how much of it is
// written. Where the platform can write out and drop a part of a file (CopyIo::write_back_range),
// a large copy is read back behind its writer a written range at a time: that range is written out
// and waited for, dropped from the system's cache, and read back from the device while the next
// range is written. Copies already complete when the reader comes to them are read back together,
// up to GROUP_FILES at once (read_back), so that the waits for several small files overlap. Copies
// are read back in the order they were added; the results are the run's to collect, in any order.
class ReadBehind {
 public:
  static constexpr std::size_t GROUP_FILES = 64;

  using Ticket = std::uint64_t;

  // `cancel` (may be null) is tested before every read; once set, every copy not yet read back
  // counts as stopped.
  explicit ReadBehind(const CancelFlag* cancel);
  // Stops the reader after what it is reading now; copies not read back are left as they are.
  ~ReadBehind();
  ReadBehind(const ReadBehind&) = delete;
  ReadBehind& operator=(const ReadBehind&) = delete;

  // `copy`, whose temporary file exists, is to be read back under `name` (for messages). It must
  // stay where it is, its files open, until wait() or abandon() has returned for its ticket.
  Ticket add(CopyInProgress& copy, std::string name);
  // `bytes` of the copy's data are written (its write-out started by the writer).
  void written(Ticket ticket, std::uint64_t bytes);
  // The copy's data is complete.
  void complete(Ticket ticket);
  // The copy failed or stopped: returns once the reader has let go of it.
  void abandon(Ticket ticket);
  // Whether the copy has been read back.
  bool ready(Ticket ticket);
  // Waits until the copy has been read back, and lets go of it.
  ReadBackResult wait(Ticket ticket);

 private:
  struct Item {
    CopyInProgress* copy;
    std::string name;
    std::uint64_t written = 0;
    bool complete = false;
    bool abandoned = false;
    bool busy = false;  // the reader works on it outside the lock
    bool done = false;
    bool released = false;  // waited for or abandoned: gone from the run's hands
    ReadBackResult result;
    // The reader's own, for a copy read back in ranges (open from its first range on):
    int fd = -1;
    std::uint64_t read = 0;
    Xxh64 hash;
  };

  Item& item(Ticket ticket) { return items_[ticket - first_]; }
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  std::size_t next_item();
  bool ranges_possible(const Item& item) const;
  void work();
  void read_group(std::unique_lock<std::mutex>& lock, std::size_t first);
  void read_range(std::unique_lock<std::mutex>& lock, Item& item);
  void finish(Item& item);
  void drop_released();

  const CancelFlag* cancel_;
  std::mutex mutex_;
  std::condition_variable changed_;  // anything about the items, or the reader is to stop
  std::deque<Item> items_;           // from ticket first_ on
  Ticket first_ = 0;
  bool stopping_ = false;
  std::thread reader_;
};

}  // namespace reelhaul
