// windows.h first: the other Windows headers build on it.
#include <windows.h>

#include <shellapi.h>

#include "platform/args.h"

namespace reelhaul {

// The narrow argv of a Windows program is in the ANSI code page; read the wide command line instead.
std::vector<std::string> command_line_args(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return args;
  for (int i = 1; i < count; ++i) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(bytes > 0 ? static_cast<size_t>(bytes - 1) : 0, '\0');
    if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), bytes, nullptr, nullptr);
    args.push_back(std::move(text));
  }
  LocalFree(wide);
  return args;
}

}  // namespace reelhaul
