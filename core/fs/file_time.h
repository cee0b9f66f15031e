#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace reelhaul {

// A file's last modification as nanoseconds since the Unix epoch, at the file system's own
// resolution (the standard library's file times on Windows drop everything below the second).
// nullopt when the file cannot be examined.
std::optional<std::int64_t> file_modified_ns(const std::string& path);

}  // namespace reelhaul
