#pragma once
#include <filesystem>
#include <memory>

namespace reelhaul::testing {

// Holds a file the way a running collection holds the temporary file it is writing: from another
// process with the file's advisory lock on POSIX, through an open handle without delete sharing on
// Windows. The hold ends (as when that process is killed) when the object is destroyed.
class HeldFile {
 public:
  explicit HeldFile(const std::filesystem::path& path);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  long long holder_ = -1;  // the holding process (POSIX) or handle (Windows)
};

}  // namespace reelhaul::testing
