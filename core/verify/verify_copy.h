#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/collect/copy_file.h"
#include "core/messages.h"
#include "core/util/cancel_flag.h"
#include "core/util/errors.h"

// The file steps of a verified copy: hash the source while copying, then read the copy back from
// the storage device and hash it, before it gets its final name.
namespace reelhaul {

// A file's data differs from the data it was checked against.
class VerifyMismatch : public ReelhaulError {
 public:
  VerifyMismatch() : ReelhaulError(std::string(NOTE_VERIFY_MISMATCH)) {}
};

// XXH64 of a file's data, read through `io` in chunks; `cancel` (may be null) is tested before
// every read. nullopt when stopped. Failures throw ReelhaulError naming the file.
std::optional<std::uint64_t> hash_file(const std::string& path, const CancelFlag* cancel,
                                       const CopyIo& io = system_copy_io());

struct CopiedData {
  std::uint64_t hash = 0;  // XXH64 of the source's bytes
  std::uint64_t bytes = 0;
};

// copy_data with the source hashed on its way through the buffer; once the data is complete, the
// temporary file's writes to the device are started. nullopt when stopped. Failures throw
// ReelhaulError naming the file.
std::optional<CopiedData> copy_and_hash(const std::string& src, const std::string& dst, const CancelFlag* cancel,
                                        CopyInProgress& copy, const CopiedBytesFn& copied = {});

// Opens the temporary file of `copy` (one without a name too) read-only around the system's cache
// (CopyIo::open_uncached). -1 with errno on failure.
int open_copy_uncached(const CopyInProgress& copy);

struct ReadBackItem {
  CopyInProgress* copy;  // data complete, not yet finished
  std::string name;      // the destination, for messages
};

struct ReadBackResult {
  std::optional<std::uint64_t> hash;  // what the device holds; empty when stopped or failed
  std::string error;                  // the failure, naming the file; empty otherwise
};

// Reads copies back: waits until each one's data is on the device, asks the device for all of
// them around the cache, then reads and hashes each in order. `cancel` is tested before every
// read; once set, that copy and every later one count as stopped. The copies stay unfinished.
std::vector<ReadBackResult> read_back(std::span<const ReadBackItem> items, const CancelFlag* cancel);

// One verified copy, start to end: copy_and_hash, read_back, and finish_copy when both hashes are
// equal. Returns the hash, nullopt when stopped (a stop during the read-back counts as a stop
// during the copy). A difference throws VerifyMismatch; either way no file is left under either
// name.
std::optional<std::uint64_t> copy_file_verified(const std::string& src, const std::string& dst,
                                                const CancelFlag* cancel, const CopyIo& io = system_copy_io(),
                                                const std::string& project_path = {});

}  // namespace reelhaul
