// How a text is compressed. One level-9 deflate stream over a large text takes seconds on one
// core, so the text is cut into blocks that worker threads deflate at once, as pigz does. Each
// block is its own raw deflate stream, primed with the 32 KiB of text before it as the dictionary
// (the most a deflate stream can look back), so it finds the matches a single stream would. Every
// block but the last ends with a sync flush: an empty stored block that brings it to a byte
// boundary without ending the stream, so the blocks joined are one deflate stream, and the member
// is one gzip member. The CRC-32s of the blocks are joined with crc32_combine.
//
// A text of one block is one deflate stream from start to end, byte for byte what a single
// level-9 zlib stream writes. The blocks do not depend on the number of workers: the output is the
// same on any machine.
#include <libdeflate.h>
#include <zlib.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "core/scan/gzip.h"
#include "core/util/errors.h"

namespace reelhaul {
namespace {

using Byte = unsigned char;

constexpr std::size_t DICTIONARY_SIZE = std::size_t{32} << 10;
constexpr std::size_t MAX_BLOCK_SIZE = std::size_t{1} << 30;
// No name, no comment, modification time 0, extra flags 2 (maximum compression), OS 255.
constexpr Byte HEADER[] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xFF};

[[noreturn]] void fail(std::string_view message) { throw ReelhaulError(std::string(message)); }

// The text as the pieces joined, without joining them.
class PieceText {
 public:
  explicit PieceText(std::span<const std::string_view> pieces) : pieces_(pieces) {
    starts_.reserve(pieces.size() + 1);
    std::size_t at = 0;
    for (const std::string_view piece : pieces) {
      starts_.push_back(at);
      at += piece.size();
    }
    starts_.push_back(at);
  }

  std::size_t size() const { return starts_.back(); }

  // Calls on_part(view) for the parts of text[begin, end), in order, each lying in one piece.
  template <class OnPart>
  void for_each_part(std::size_t begin, std::size_t end, OnPart&& on_part) const {
    if (begin == end) return;
    // The last piece that starts at or before `begin` (empty pieces share its start).
    std::size_t k =
        static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end() - 1, begin) - starts_.begin()) - 1;
    for (std::size_t at = begin; at < end; ++k) {
      const std::size_t take = std::min(end, starts_[k + 1]) - at;
      if (take > 0) on_part(pieces_[k].substr(at - starts_[k], take));
      at += take;
    }
  }

 private:
  std::span<const std::string_view> pieces_;
  std::vector<std::size_t> starts_;  // where each piece begins in the text; last: the text's size
};

struct Block {
  std::string deflated;
  std::uint32_t crc = 0;
};

// One worker's deflate stream, reset for each block it takes. Small parts of the text are gathered
// before zlib sees them: a call per part of a few hundred bytes would cost more than the copy.
class BlockDeflater {
 public:
  BlockDeflater() {
    if (deflateInit2(&strm_, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      fail(GZIP_CANNOT_START_TEXT);
    }
    gathered_.reserve(GATHER_SIZE);
  }
  ~BlockDeflater() { deflateEnd(&strm_); }
  BlockDeflater(const BlockDeflater&) = delete;
  BlockDeflater& operator=(const BlockDeflater&) = delete;

  // Deflates text[begin, end), primed with the text before it; the block at the text's end ends
  // the stream.
  Block deflate_block(const PieceText& text, std::size_t begin, std::size_t end) {
    if (deflateReset(&strm_) != Z_OK) fail(GZIP_FAILED_TEXT);
    if (begin > 0) {
      gathered_.clear();
      text.for_each_part(begin - std::min(begin, DICTIONARY_SIZE), begin,
                         [&](std::string_view part) { gathered_.append(part); });
      if (deflateSetDictionary(&strm_, reinterpret_cast<const Byte*>(gathered_.data()),
                               static_cast<uInt>(gathered_.size())) != Z_OK) {
        fail(GZIP_FAILED_TEXT);
      }
    }
    block_ = Block{};
    block_.deflated.resize((end - begin) / 8 + OUTPUT_STEP);
    produced_ = 0;
    gathered_.clear();
    text.for_each_part(begin, end, [&](std::string_view part) {
      if (!gathered_.empty() && gathered_.size() + part.size() > GATHER_SIZE) {
        feed(gathered_, Z_NO_FLUSH);
        gathered_.clear();
      }
      if (part.size() >= GATHER_SIZE) {
        feed(part, Z_NO_FLUSH);
      } else {
        gathered_.append(part);
      }
    });
    // Every block but the last ends byte-aligned with an empty stored block, the stream open.
    feed(gathered_, end == text.size() ? Z_FINISH : Z_SYNC_FLUSH);
    block_.deflated.resize(produced_);
    if (block_.deflated.capacity() > produced_ + produced_ / 4 + OUTPUT_STEP) block_.deflated.shrink_to_fit();
    return std::move(block_);
  }

 private:
  static constexpr std::size_t GATHER_SIZE = std::size_t{64} << 10;
  static constexpr std::size_t OUTPUT_STEP = std::size_t{64} << 10;
  // zlib counts in 32-bit units: input and output are handed over in slices below that.
  static constexpr std::size_t SLICE = std::size_t{1} << 30;

  // Deflates `input`; with Z_SYNC_FLUSH or Z_FINISH, until everything is out.
  void feed(std::string_view input, int flush) {
    block_.crc = libdeflate_crc32(block_.crc, input.data(), input.size());
    for (;;) {
      if (strm_.avail_in == 0 && !input.empty()) {
        const std::size_t slice = std::min(input.size(), SLICE);
        strm_.next_in = reinterpret_cast<Byte*>(const_cast<char*>(input.data()));
        strm_.avail_in = static_cast<uInt>(slice);
        input.remove_prefix(slice);
      }
      std::string& out = block_.deflated;
      if (out.size() - produced_ < OUTPUT_STEP) out.resize(out.size() + std::max(out.size() / 2, OUTPUT_STEP));
      const std::size_t room = std::min(out.size() - produced_, SLICE);
      strm_.next_out = reinterpret_cast<Byte*>(out.data() + produced_);
      strm_.avail_out = static_cast<uInt>(room);
      const bool all_in = input.empty();
      const int ret = deflate(&strm_, all_in ? flush : Z_NO_FLUSH);
      produced_ += room - strm_.avail_out;
      if (ret == Z_STREAM_END) return;
      if (ret != Z_OK && ret != Z_BUF_ERROR) fail(GZIP_FAILED_TEXT);
      if (!all_in || strm_.avail_in > 0) continue;
      // All input taken; a sync flush is complete once zlib leaves room unused.
      if (flush == Z_NO_FLUSH || (flush == Z_SYNC_FLUSH && strm_.avail_out > 0)) return;
    }
  }

  z_stream strm_{};
  std::string gathered_;  // the dictionary, then small parts waiting for zlib
  Block block_;
  std::size_t produced_ = 0;
};

// The cores this process may run on: fewer than the machine has under taskset or in a cpuset,
// where more workers would only take turns on them.
unsigned usable_cores() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::thread::hardware_concurrency();
}

unsigned worker_count(const DeflateSplit& split, std::size_t blocks) {
  unsigned workers = split.workers;
  if (workers == 0) workers = std::clamp(usable_cores(), 1U, MAX_DEFLATE_WORKERS);
  return static_cast<unsigned>(std::min<std::size_t>(workers, blocks));
}

std::string le32(std::uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// The blocks, deflated by the workers and handed out in order. A worker takes the next block only
// while fewer than `ahead` blocks wait to be written, so memory stays a few blocks' output.
class BlockQueue {
 public:
  BlockQueue(std::size_t count, std::size_t ahead) : blocks_(count), done_(count, 0), ahead_(ahead) {}

  // The next block for a worker to deflate, or false when there is none or the work has stopped.
  bool take(std::size_t& index) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return stopped_ || next_ >= blocks_.size() || next_ < handed_ + ahead_; });
    if (stopped_ || next_ >= blocks_.size()) return false;
    index = next_++;
    return true;
  }

  void put(std::size_t index, Block block) {
    {
      const std::lock_guard lock(mutex_);
      blocks_[index] = std::move(block);
      done_[index] = 1;
    }
    deflated_.notify_all();
  }

  // The next block in order, once deflated; false once the work has stopped.
  bool next_in_order(Block& block) {
    std::unique_lock lock(mutex_);
    deflated_.wait(lock, [&] { return stopped_ || done_[handed_] != 0; });
    if (stopped_) return false;
    block = std::move(blocks_[handed_]);
    ++handed_;
    lock.unlock();
    room_.notify_all();
    return true;
  }

  // Ends the work: no block is taken any more. The first failure given is kept.
  void stop(std::exception_ptr failure) {
    {
      const std::lock_guard lock(mutex_);
      stopped_ = true;
      if (!failure_) failure_ = std::move(failure);
    }
    room_.notify_all();
    deflated_.notify_all();
  }

  std::exception_ptr failure() {
    const std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable deflated_;
  std::vector<Block> blocks_;
  std::vector<char> done_;
  std::size_t ahead_;
  std::size_t next_ = 0;    // the next block a worker takes
  std::size_t handed_ = 0;  // blocks handed out in order so far
  bool stopped_ = false;
  std::exception_ptr failure_;
};

void compress_to(std::span<const std::string_view> pieces, const std::function<void(std::string_view)>& write,
                 const DeflateSplit& split) {
  const PieceText text(pieces);
  // zlib takes a CRC's length as a long, 32 bits on Windows.
  const std::size_t block_size = std::clamp<std::size_t>(split.block_size, 1, MAX_BLOCK_SIZE);
  const std::size_t count = std::max<std::size_t>(1, (text.size() + block_size - 1) / block_size);
  const auto block_range = [&](std::size_t i) {
    return std::pair{i * block_size, std::min(text.size(), (i + 1) * block_size)};
  };
  const unsigned workers = worker_count(split, count);

  write(std::string_view(reinterpret_cast<const char*>(HEADER), sizeof HEADER));
  std::uint32_t crc = 0;
  const auto write_block = [&](std::size_t i, const Block& block) {
    const auto [begin, end] = block_range(i);
    crc = static_cast<std::uint32_t>(crc32_combine(crc, block.crc, static_cast<z_off_t>(end - begin)));
    write(block.deflated);
  };

  BlockQueue queue(count, 2 * std::size_t{workers});
  const auto work = [&] {
    try {
      BlockDeflater deflater;
      for (std::size_t i = 0; queue.take(i);) {
        const auto [begin, end] = block_range(i);
        queue.put(i, deflater.deflate_block(text, begin, end));
      }
    } catch (...) {
      queue.stop(std::current_exception());
    }
  };
  std::vector<std::jthread> threads;
  try {
    if (workers > 1) {
      for (unsigned i = 0; i < workers; ++i) threads.emplace_back(work);
    }
  } catch (const std::system_error&) {
    // No more threads to be had: those started do the work.
  } catch (...) {
    queue.stop({});  // lets the workers started end, so that they can be joined
    throw;
  }
  if (threads.empty()) {
    BlockDeflater deflater;
    for (std::size_t i = 0; i < count; ++i) {
      const auto [begin, end] = block_range(i);
      write_block(i, deflater.deflate_block(text, begin, end));
    }
  } else {
    // This thread writes the blocks in order as they are done; a failure stops the workers.
    try {
      Block block;
      for (std::size_t i = 0; i < count && queue.next_in_order(block); ++i) write_block(i, block);
    } catch (...) {
      queue.stop(std::current_exception());
    }
    threads.clear();  // joins them
    if (const std::exception_ptr failure = queue.failure()) std::rethrow_exception(failure);
  }
  write(le32(crc));
  write(le32(static_cast<std::uint32_t>(text.size())));
}

}  // namespace

void gzip_compress_to(std::span<const std::string_view> pieces, const std::function<void(std::string_view)>& write,
                      const DeflateSplit& split) {
  try {
    compress_to(pieces, write, split);
  } catch (const std::bad_alloc&) {
    fail(GZIP_COMPRESS_NO_MEMORY_TEXT);
  } catch (const std::length_error&) {
    fail(GZIP_COMPRESS_NO_MEMORY_TEXT);
  }
}

std::string gzip_compress(std::span<const std::string_view> pieces, const DeflateSplit& split) {
  std::string out;
  gzip_compress_to(
      pieces, [&out](std::string_view part) { out.append(part); }, split);
  return out;
}

std::string gzip_compress(std::string_view data) { return gzip_compress(std::span<const std::string_view>(&data, 1)); }

}  // namespace reelhaul
