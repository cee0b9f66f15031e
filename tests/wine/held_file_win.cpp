/*
 * Keeps an existing file open for writing until the object is destroyed.
 */
#include <windows.h>

#include <stdexcept>

#include "support/held_file.h"

namespace reelhaul::testing {

HeldFile::HeldFile(const std::filesystem::path& path) {
  // Sharing only FILE_SHARE_READ makes any other open for writing or deletion fail while this
  // handle lives.
  const HANDLE handle = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold " + path.string());
  holder_ = reinterpret_cast<long long>(handle);
}

HeldFile::~HeldFile() { CloseHandle(reinterpret_cast<HANDLE>(holder_)); }

}  // namespace reelhaul::testing
