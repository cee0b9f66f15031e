#pragma once
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/collect/copy_file.h"

namespace reelhaul {

// Writes the pieces one after another as the whole content of `path`: first into a temporary file
// beside it, which is then renamed onto `path`, so that a reader never sees a half-written file
// and a failure leaves the old file (if any) as it was. `project_path`, when given, is the file
// that must never be replaced. Throws ReelhaulError naming `path` and the cause.
void atomic_write_file(const std::string& path, std::span<const std::string_view> pieces,
                       const std::string& project_path = {}, const CopyIo& io = system_copy_io());

void atomic_write_file(const std::string& path, std::string_view bytes, const std::string& project_path = {},
                       const CopyIo& io = system_copy_io());

// The same for content made while it is written: `produce` hands it, in order, to the sink it is
// given. A failure thrown by `produce` leaves no file behind and is thrown on.
using ByteSink = std::function<void(std::string_view)>;
void atomic_write_stream(const std::string& path, const std::function<void(const ByteSink&)>& produce,
                         const std::string& project_path = {}, const CopyIo& io = system_copy_io());

}  // namespace reelhaul
