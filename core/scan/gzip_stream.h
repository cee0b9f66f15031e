#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/scan/gzip.h"

namespace reelhaul {

// A gzip stream inflated on a thread of its own into one buffer, so that the text already inflated
// can be searched while the rest is still inflating (a project of hundreds of MiB takes a few
// hundred milliseconds to inflate, about as long as its search on several threads).
//
// Only the common file streams: one member whose trailer states its length. Anything else (several
// members, padding, a damaged stream, a length that does not match) is left to gzip_decompress,
// which finish() then runs, so that every text and every error is exactly what it gives.
class InflatingText {
 public:
  // Starts inflating `data`, which must outlive this object, when it is at least `min_text` bytes
  // of text by its trailer and this platform inflates in steps; otherwise streaming() is false and
  // nothing runs.
  InflatingText(std::string_view data, std::size_t min_text, std::uint64_t max_output = MAX_INFLATED_BYTES);
  ~InflatingText();
  InflatingText(const InflatingText&) = delete;
  InflatingText& operator=(const InflatingText&) = delete;

  bool streaming() const { return streaming_; }
  // The start of the text; bytes below wait_for()'s answer are final and never change.
  const char* data() const { return base_; }
  // Waits until at least `wanted` bytes are final or the inflation has ended, and returns how many
  // are final. `ended` tells which.
  std::size_t wait_for(std::size_t wanted, bool& ended);

  // Waits for the end and gives the whole text. `streamed` is true when it is the text whose bytes
  // data() showed; false when gzip_decompress made it anew (or when nothing was streamed). Throws
  // as gzip_decompress does.
  std::string finish(bool& streamed);

 private:
  void inflate();
  void populate();

  std::string_view data_;
  std::uint64_t max_output_;
  bool streaming_ = false;
  std::string text_;
  char* buffer_ = nullptr;  // the text's storage, which never moves while it inflates
  const char* base_ = nullptr;
  std::size_t expected_ = 0;  // the text's length as the trailer states it

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t final_ = 0;  // guarded by mutex_
  bool ended_ = false;     // guarded by mutex_
  bool whole_ = false;     // guarded by mutex_: the stream was one member, inflated and verified
  std::thread thread_;
  // Takes the page faults of the buffer ahead of the inflater, which would otherwise spend about
  // a quarter of its time in them.
  std::atomic<bool> stop_populating_{false};
  std::thread populator_;
};

}  // namespace reelhaul
