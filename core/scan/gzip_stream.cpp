#include "core/scan/gzip_stream.h"

#include <algorithm>
#include <new>

#include "core/fs/huge_pages.h"

#if REELHAUL_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace reelhaul {
namespace {

// The populator runs this far at a time; faulting pages in is several times faster than inflating.
constexpr std::size_t POPULATE_BYTES = std::size_t{32} << 20;

#if REELHAUL_HAVE_ISAL
// Text made final at a time: small enough that its searches follow closely behind, large enough
// that handing it over costs nothing beside inflating it.
constexpr std::size_t STEP_BYTES = std::size_t{4} << 20;
// Deflate cannot expand by more than about 1032:1 (as in gzip.cpp): a forged trailer must not make
// the reader reserve gigabytes.
constexpr std::uint64_t MAX_DEFLATE_RATIO = 1032;
constexpr std::size_t TRAILER_SIZE = 8;
// The inflater counts its input in 32-bit units: it is handed over in slices below that.
constexpr std::size_t INPUT_SLICE = std::size_t{1} << 30;

std::uint32_t stated_length(std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data() + data.size() - 4);
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
#endif

}  // namespace

InflatingText::InflatingText(std::string_view data, std::size_t min_text, std::uint64_t max_output)
    : data_(data), max_output_(max_output) {
#if REELHAUL_HAVE_ISAL
  if (!looks_like_gzip(data) || data.size() < TRAILER_SIZE + 10) return;
  const std::uint64_t stated = stated_length(data);
  if (stated < min_text || stated > max_output || stated > MAX_DEFLATE_RATIO * data.size() + 1024) return;
  try {
    expected_ = static_cast<std::size_t>(stated);
    // Reserved whole, so that the buffer never moves; each step is sized (and so zero-filled) just
    // before it is inflated, while its pages are about to be written anyway.
    text_.reserve(expected_);
    prefer_huge_pages(text_.data(), text_.capacity());
    buffer_ = text_.data();
    base_ = buffer_;
    thread_ = std::thread([this] { inflate(); });
    streaming_ = true;
    try {
      populator_ = std::thread([this] { populate(); });
    } catch (const std::system_error&) {
      // the inflater takes its page faults itself
    }
  } catch (const std::bad_alloc&) {
    std::string().swap(text_);
  } catch (const std::system_error&) {
    std::string().swap(text_);
  }
#else
  (void)min_text;
#endif
}

InflatingText::~InflatingText() {
  if (thread_.joinable()) thread_.join();
  stop_populating_ = true;
  if (populator_.joinable()) populator_.join();
}

void InflatingText::populate() {
  for (std::size_t at = 0; at < expected_ && !stop_populating_; at += POPULATE_BYTES) {
    if (!populate_pages(buffer_ + at, std::min(POPULATE_BYTES, expected_ - at))) return;
  }
}

void InflatingText::inflate() {
#if REELHAUL_HAVE_ISAL
  inflate_state state;
  isal_inflate_init(&state);
  state.crc_flag = ISAL_GZIP;  // the header parsed, the CRC-32 and length of the trailer checked
  std::size_t fed = 0;
  std::size_t length = 0;
  bool whole = false;
  const auto feed = [&] {
    if (state.avail_in != 0 || fed == data_.size()) return;
    const std::size_t slice = std::min(data_.size() - fed, INPUT_SLICE);
    state.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data_.data() + fed));
    state.avail_in = static_cast<std::uint32_t>(slice);
    fed += slice;
  };
  for (;;) {
    feed();
    // One byte of room past the stated length shows a stream that is longer than it says.
    unsigned char beyond = 0;
    const std::size_t step = std::min(STEP_BYTES, expected_ - length);
    if (step == 0) {
      state.next_out = &beyond;
      state.avail_out = 1;
    } else {
      text_.resize(length + step);
      state.next_out = reinterpret_cast<std::uint8_t*>(text_.data() + length);
      state.avail_out = static_cast<std::uint32_t>(step);
    }
    const int result = isal_inflate(&state);
    const std::size_t room = step == 0 ? 1 : step;
    const std::size_t made = room - state.avail_out;
    if (step == 0 && made != 0) break;
    length += made;
    if (made != 0) {
      const std::lock_guard lock(mutex_);
      final_ = length;
      changed_.notify_all();
    }
    if (result != ISAL_DECOMP_OK) break;
    if (state.block_state == ISAL_BLOCK_FINISH) {
      // Anything after the member (padding, another member) is gzip_decompress's to read.
      whole = length == expected_ && state.avail_in == 0 && fed == data_.size();
      break;
    }
    if (made == 0 && state.avail_in == 0 && fed == data_.size()) break;  // the stream ends early
  }
  stop_populating_ = true;
  const std::lock_guard lock(mutex_);
  whole_ = whole;
  ended_ = true;
  changed_.notify_all();
#endif
}

std::size_t InflatingText::wait_for(std::size_t wanted, bool& ended) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return final_ >= wanted || ended_; });
  ended = ended_;
  return final_;
}

std::string InflatingText::finish(bool& streamed) {
  streamed = false;
  if (thread_.joinable()) thread_.join();
  if (populator_.joinable()) populator_.join();
  if (streaming_ && whole_) {
    streamed = true;
    text_.resize(final_);
    return std::move(text_);
  }
  std::string().swap(text_);
  return gzip_decompress(data_, max_output_);
}

}  // namespace reelhaul
