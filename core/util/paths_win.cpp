/*
 * Local path rules for Windows, where paths are UTF-16 inside and absolute ones come from the
 * Win32 call.
 */
#include <windows.h>

#include <string>

#include "core/util/paths.h"

namespace reelhaul {

std::filesystem::path to_fs_path(std::string_view utf8) {
  // A plain char string would be read in the process's code page; char8_t marks the bytes as
  // UTF-8.
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string from_fs_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

char local_separator() { return '\\'; }

bool is_local_separator(char c) { return c == '\\' || c == '/'; }

std::string absolute_local(std::string_view path) {
  const std::wstring wide = to_fs_path(path).wstring();
  if (wide.empty()) return from_fs_path(std::filesystem::current_path());
  DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::string(path);
  std::wstring full(needed, L'\0');
  DWORD written = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  // The first call returned a size that counts the closing null, the second a length without it;
  // written >= needed means the result grew between the calls.
  if (written == 0 || written >= needed) return std::string(path);
  full.resize(written);
  return from_fs_path(std::filesystem::path(full));
}

}  // namespace reelhaul
