#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/cancel_flag.h"
#include "core/copy_file.h"
#include "core/errors.h"

namespace reelhaul {

inline constexpr std::string_view NOTE_VERIFY_MISMATCH = "検証エラー: ハッシュが一致しません";

// A file's data differs from the data it was checked against.
class VerifyMismatch : public ReelhaulError {
 public:
  VerifyMismatch() : ReelhaulError(std::string(NOTE_VERIFY_MISMATCH)) {}
};

// XXH64 of a file's data, read through `io` in chunks; `cancel` (may be null) is tested before
// every read. nullopt when stopped. Failures throw ReelhaulError naming the file.
std::optional<std::uint64_t> hash_file(const std::string& path, const CancelFlag* cancel,
                                       const CopyIo& io = system_copy_io());

// The XXH64 of what the storage device holds for a file that is open for writing as `write_fd`:
// its data is written out first, then read back around the cache. nullopt when stopped.
std::optional<std::uint64_t> read_back_hash(int write_fd, const std::string& path, const CancelFlag* cancel,
                                            const CopyIo& io = system_copy_io());

// _copy_file_cancellable with verification: the source is hashed as it streams through the copy,
// and before the rename the temporary file is read back from the device and hashed. Returns the
// hash when the copy is complete and equal, nullopt when stopped (a stop during the read-back
// counts as a stop during the copy). A difference throws VerifyMismatch; either way no file is
// left under either name.
std::optional<std::uint64_t> copy_file_verified(const std::string& src, const std::string& dst,
                                                const CancelFlag* cancel, const CopyIo& io = system_copy_io(),
                                                const std::string& project_path = {});

}  // namespace reelhaul
