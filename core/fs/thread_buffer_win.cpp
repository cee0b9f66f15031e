#include "core/fs/thread_buffer.h"

#include <malloc.h>
#include <windows.h>

#include <new>

#include "core/fs/copy_io.h"

namespace reelhaul {
namespace {

// MinGW runs the destructors of thread_local objects after its emulated thread-local storage
// has been freed, so a buffer held by a thread_local smart pointer is freed through a stale
// pointer when a worker thread ends. The buffers hang on fiber-local slots instead, whose
// callback Windows runs when the thread ends.
void WINAPI free_buffer(void* buffer) { _aligned_free(buffer); }

DWORD slot_of(ThreadBuffer which) {
  static const DWORD slots[2] = {FlsAlloc(free_buffer), FlsAlloc(free_buffer)};
  return slots[which == ThreadBuffer::copy ? 0 : 1];
}

}  // namespace

char* thread_buffer(ThreadBuffer which) {
  const DWORD slot = slot_of(which);
  if (slot == FLS_OUT_OF_INDEXES) throw std::bad_alloc();
  void* buffer = FlsGetValue(slot);
  if (buffer == nullptr) {
    buffer = _aligned_malloc(COPY_CHUNK_BYTES, UNCACHED_READ_ALIGNMENT);
    if (buffer == nullptr) throw std::bad_alloc();
    if (!FlsSetValue(slot, buffer)) {
      _aligned_free(buffer);
      throw std::bad_alloc();
    }
  }
  return static_cast<char*>(buffer);
}

}  // namespace reelhaul
