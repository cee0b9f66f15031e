/*
 * Keeps two aligned buffers per thread in thread_local smart pointers, so threads need no lock,
 * and a repeated call returns the same memory.
 */
#include "core/fs/thread_buffer.h"

#include <memory>
#include <new>

#include "core/fs/copy_io.h"

namespace reelhaul {
namespace {

struct AlignedDelete {
  // The alignment must equal the one given to operator new[].
  void operator()(char* p) const { ::operator delete[](p, std::align_val_t{UNCACHED_READ_ALIGNMENT}); }
};
using Buffer = std::unique_ptr<char[], AlignedDelete>;

}  // namespace

char* thread_buffer(ThreadBuffer which) {
  thread_local Buffer buffers[2];
  Buffer& buffer = buffers[which == ThreadBuffer::copy ? 0 : 1];
  if (!buffer) {
    buffer.reset(static_cast<char*>(::operator new[](COPY_CHUNK_BYTES, std::align_val_t{UNCACHED_READ_ALIGNMENT})));
  }
  return buffer.get();
}

}  // namespace reelhaul
