// Runs a program with a console of a chosen output code page as its parent's console, then writes
// what that console shows into a report file (UTF-8): the program's exit status on the first line,
// then every line of the screen buffer up to the cursor, trailing blanks removed.
//
//   console_host.exe CODE_PAGE REPORT_FILE STDOUT_FILE|- PROGRAM [ARGUMENTS...]
//
// With a STDOUT_FILE the program's standard output and error are redirected into that file, as a
// shell's "> file 2>&1" does; with "-" the program gets no standard handles of its own.
//
// Started from outside Windows (under Wine), this program has no console of its own, and one that
// it allocates needs a display. So it starts itself again with CREATE_NO_WINDOW, which gives the
// second instance a console without a window, and that instance does the work.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// One argument quoted for CommandLineToArgvW.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

int fail(const char* what) {
  std::fprintf(stderr, "console_host: %s (error %lu)\n", what, GetLastError());
  return 99;
}

// Runs `command` and returns its exit status, or -1 when it cannot be started.
long run(std::wstring command, DWORD flags, STARTUPINFOW& startup, bool inherit) {
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr, &startup,
                      &process)) {
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<long>(status);
}

constexpr const wchar_t* IN_CONSOLE = L"--in-console";

// The second instance: the console is there; set it up, run the program, read the screen.
int host(int argc, wchar_t** argv) {
  const UINT code_page = static_cast<UINT>(std::wcstoul(argv[1], nullptr, 10));
  const std::wstring report_path = argv[2];
  const std::wstring stdout_path = argv[3];

  if (!SetConsoleOutputCP(code_page)) return fail("SetConsoleOutputCP");
  const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) return fail("CONOUT$");
  if (!SetConsoleScreenBufferSize(screen, COORD{1000, 300})) return fail("SetConsoleScreenBufferSize");

  std::wstring command = quoted(argv[4]);
  for (int i = 5; i < argc; ++i) command += L" " + quoted(argv[i]);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE redirect = INVALID_HANDLE_VALUE;
  if (stdout_path != L"-") {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    redirect = CreateFileW(stdout_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (redirect == INVALID_HANDLE_VALUE) return fail("STDOUT_FILE");
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = redirect;
    startup.hStdError = redirect;
  }
  const long status = run(command, 0, startup, redirect != INVALID_HANDLE_VALUE);
  if (redirect != INVALID_HANDLE_VALUE) CloseHandle(redirect);
  if (status < 0) return fail("CreateProcess");

  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen, &info)) return fail("GetConsoleScreenBufferInfo");
  std::string report = "exit=" + std::to_string(status) + "\n";
  const SHORT last = info.dwCursorPosition.X == 0 ? info.dwCursorPosition.Y - 1 : info.dwCursorPosition.Y;
  for (SHORT row = 0; row <= last; ++row) {
    std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(line.size()), COORD{0, row}, &read);
    line.resize(read);
    while (!line.empty() && (line.back() == L' ' || line.back() == L'\0')) line.pop_back();
    report += utf8(line) + "\n";
  }
  FILE* out = _wfopen(report_path.c_str(), L"wb");
  if (out == nullptr) return fail("REPORT_FILE");
  std::fwrite(report.data(), 1, report.size(), out);
  std::fclose(out);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 6 && std::wcscmp(argv[1], IN_CONSOLE) == 0) return host(argc - 1, argv + 1);
  if (argc < 5) {
    std::fprintf(stderr, "usage: console_host CODE_PAGE REPORT_FILE STDOUT_FILE|- PROGRAM [ARGUMENTS...]\n");
    return 98;
  }
  wchar_t self[MAX_PATH];
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return fail("GetModuleFileName");
  std::wstring command = quoted(self) + L" " + IN_CONSOLE;
  for (int i = 1; i < argc; ++i) command += L" " + quoted(argv[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  const long status = run(command, CREATE_NO_WINDOW, startup, false);
  if (status < 0) return fail("CreateProcess");
  return static_cast<int>(status);
}
