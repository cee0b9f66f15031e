// The program's folder on Linux and macOS: the folder of the running executable.
#include "platform/program_folder.h"

#include <string>
#include <system_error>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#include <cstdint>
#endif

namespace reelhaul {

namespace fs = std::filesystem;

namespace {

// The running executable's absolute path, or empty when the system does not tell it.
fs::path executable_path() {
  std::error_code ec;
#if defined(__APPLE__)
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
  buffer.resize(buffer.find('\0'));
  fs::path exe = fs::weakly_canonical(fs::path(buffer), ec);
  if (ec || !exe.is_absolute()) return {};
  return exe;
#else
  // On Linux the link names the executable even when it was started through a symbolic link.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.is_absolute()) return {};
  return exe;
#endif
}

}  // namespace

fs::path program_folder() {
  const fs::path exe = executable_path();
  if (!exe.empty() && exe.has_parent_path()) return exe.parent_path();
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  return ec ? fs::path(".") : here;
}

}  // namespace reelhaul
