// The program's folder on Windows: the folder of the running executable.
#include "platform/program_folder.h"

#include <string>
#include <system_error>

#include <windows.h>

namespace reelhaul {

namespace fs = std::filesystem;

fs::path program_folder() {
  // Long paths may exceed MAX_PATH: grow the buffer until the name fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) break;
    if (n < buffer.size()) {
      buffer.resize(n);
      const fs::path exe(buffer);
      if (exe.is_absolute() && exe.has_parent_path()) return exe.parent_path();
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  return ec ? fs::path(".") : here;
}

}  // namespace reelhaul
