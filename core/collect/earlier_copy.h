#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/collect/copy_file.h"
#include "core/scan/text_replace.h"

namespace reelhaul {

// An earlier copy inflated whole only up to this size; a larger one is compared while inflating.
inline constexpr std::size_t MAX_HELD_EARLIER_TEXT = std::size_t{64} << 20;

// What stands at a relinked copy's name before the copy is written: looked at (and read and
// inflated) while the project's text is rewritten, so that a rerun, whose copy would be the same
// bytes, pays for neither after the rewrite.
struct EarlierCopy {
  bool own_file = false;  // a regular file of its own (no link, no second name)
  std::uintmax_t size = 0;
  bool read = false;  // `bytes` holds it whole
  std::string bytes;
  // `bytes` as one gzip member with gzip_compress's header, inflated whole (its CRC-32 and length
  // checked); empty when the member states more than the limit or is no such member.
  std::optional<std::string> inflated;
};

// The file at `path`, read when it is no larger than `read_limit`, and when `was_gzip` inflated
// when it states at most `max_held` bytes. Never throws: a file that cannot be examined counts as
// none of its own.
EarlierCopy look_at_earlier_copy(const std::string& path, bool was_gzip, std::uintmax_t read_limit,
                                 const CopyIo& io = system_copy_io(),
                                 std::size_t max_held = MAX_HELD_EARLIER_TEXT) noexcept;

// Whether the earlier copy at `path` is a file of its own that holds the relinked text as this
// program writes it: compressed when `was_gzip` (gzip_compress gives the same bytes for the same
// text: one member, its fixed header, nothing after it), else the pieces joined. A file that was
// not read yet is read now; one not inflated whole is compared a block at a time while inflating.
bool holds_relinked_text(const std::string& path, EarlierCopy earlier, const RelinkedText& relinked, bool was_gzip,
                         const CopyIo& io = system_copy_io());

// Whether `path` is a regular file of its own (no link, no second name) that holds exactly `bytes`:
// an output a rerun would write again as it is, which it then leaves.
bool holds_exactly(const std::string& path, std::string_view bytes, const CopyIo& io = system_copy_io());

}  // namespace reelhaul
