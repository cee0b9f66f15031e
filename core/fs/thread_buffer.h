#pragma once

namespace reelhaul {

// The two buffers a thread keeps for its later copies: the read-and-write copy's and the hash
// read's. Each holds COPY_CHUNK_BYTES, aligned to UNCACHED_READ_ALIGNMENT, is made on the
// thread's first use and freed when the thread ends.
enum class ThreadBuffer { copy, hash };

char* thread_buffer(ThreadBuffer which);

}  // namespace reelhaul
