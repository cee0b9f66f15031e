// The window as the console twin (reelhaul.com) opens it: it starts the windowed program beside
// it with the same project and returns at once, as typing that program's name would. The twin
// itself holds no window, so a console run never loads Qt.
#include <windows.h>

#include <filesystem>
#include <string>

#include "app/open_window.h"
#include "core/messages.h"
#include "core/util/errors.h"
#include "core/util/paths.h"
#include "platform/console.h"
#include "platform/program_folder.h"

namespace reelhaul {
namespace {

// One argument quoted as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

int open_window(const std::string& initial_prproj) {
  const std::filesystem::path program = program_folder() / REELHAUL_WINDOWED_PROGRAM;
  std::wstring command = quoted(program.wstring());
  if (!initial_prproj.empty()) command += L" " + quoted(to_fs_path(initial_prproj).wstring());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    const int error = static_cast<int>(GetLastError());
    err_line("Reelhaul: ウィンドウを開けません (" +
             system_message(from_fs_path(program), std::error_code(error, std::system_category())) + ")。");
    err_line(CONSOLE_RUN_HINT);
    return 1;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

}  // namespace reelhaul
