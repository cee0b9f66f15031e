// Console output on Windows. A development run is a console program and writes UTF-8 to its
// standard streams. The packaged executable is a windowed program without a console: for a
// console run it re-attaches the console it was started from and writes every line to the
// console device in the console's output code page.
#include "platform/console.h"
#include "platform/program_folder.h"

#include <cstdio>
#include <string>

#include <io.h>

#include <windows.h>

namespace reelhaul {
namespace {

// The console device once attached; it then takes the lines of both standard streams.
HANDLE g_console = INVALID_HANDLE_VALUE;
UINT g_code_page = CP_UTF8;

bool to_utf16(std::string_view utf8, std::wstring& wide) {
  wide.clear();
  if (utf8.empty()) return true;
  const int size = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<std::size_t>(n));
  return MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n) == n;
}

// UTF-8 text in the bytes of `code_page`; a character the code page lacks becomes "?".
// False when the code page cannot be converted to.
bool to_code_page(std::string_view utf8, UINT code_page, std::string& out) {
  if (code_page == CP_UTF8) {
    out.assign(utf8);
    return true;
  }
  std::wstring wide;
  if (!to_utf16(utf8, wide)) return false;
  // A character outside the Basic Multilingual Plane is one "?", not one per surrogate half;
  // only GB18030 can encode such characters.
  if (code_page != 54936) {
    std::wstring single;
    single.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
      const wchar_t c = wide[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
        single.push_back(L'?');
        ++i;
      } else {
        single.push_back(c);
      }
    }
    wide.swap(single);
  }
  out.clear();
  if (wide.empty()) return true;
  const int size = static_cast<int>(wide.size());
  // No "best fit": a character the code page lacks must show as "?", not as a look-alike
  // (the full-width minus as "-", the multiplication sign as "x").
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  const char* fallback = "?";
  int n = WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, fallback, nullptr);
  if (n <= 0) {
    // Some code pages (the ISO-2022 and UTF-7 ones) take neither flags nor a default character.
    flags = 0;
    fallback = nullptr;
    n = WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, fallback, nullptr);
    if (n <= 0) return false;
  }
  out.resize(static_cast<std::size_t>(n));
  return WideCharToMultiByte(code_page, flags, wide.data(), size, out.data(), n, fallback, nullptr) == n;
}

// Writes `text` in the console's code page ('?' for each byte where it has no such characters),
// then `end`, in one write.
void write_console(std::string_view text, std::string_view end) {
  std::string bytes;
  if (!to_code_page(text, g_code_page, bytes)) bytes.assign(text.size(), '?');
  bytes += end;
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(g_console, data, static_cast<DWORD>(left), &written, nullptr) || written == 0) return;
    data += written;
    left -= written;
  }
}

void write_console_line(std::string_view text) { write_console(text, "\r\n"); }

// The C runtime on Windows has no line buffering (_IOLBF means full buffering), so a line meant
// for a terminal is flushed here; into a file or a pipe standard output goes in blocks and is
// sent on by flush_output.
void write_stream_line(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fwrite("\n", 1, 1, stream);
  if (stream != stdout || _isatty(_fileno(stream))) std::fflush(stream);
}

// Columns the status line took on the console, so that a shorter one can cover it.
std::size_t g_status_columns = 0;

std::size_t columns_of(std::string_view utf8) {
  std::wstring wide;
  if (!to_utf16(utf8, wide)) return utf8.size();
  std::size_t columns = 0;
  for (const wchar_t c : wide) columns += c >= 0x1100 ? 2 : 1;  // wide East Asian characters
  return columns;
}

void write_console_raw(std::string_view text) { write_console(text, {}); }

}  // namespace

void attach_parent_console() {
  if (!IS_PACKAGED) return;
  if (g_console != INVALID_HANDLE_VALUE) return;
  // ERROR_ACCESS_DENIED: the process already has a console. Windows never gives a windowed
  // program one at start, but Wine hands it the console of a parent that has one; that is
  // the console that started it, so it serves as well.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return;
  UINT code_page = GetConsoleOutputCP();
  if (code_page == 0) code_page = CP_UTF8;
  std::string probe;
  if (code_page != CP_UTF8 && (!IsValidCodePage(code_page) || !to_code_page("?", code_page, probe))) {
    return;
  }
  // The console device itself: output reaches the console window even when the standard
  // output handle was redirected.
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  g_code_page = code_page;
  g_console = console;
}

void setup_console_streams() {
  std::setvbuf(stdout, nullptr, _IOFBF, std::size_t{1} << 16);
  std::setvbuf(stderr, nullptr, _IOFBF, BUFSIZ);
}

void out_line(std::string_view text) {
  if (g_console != INVALID_HANDLE_VALUE) {
    write_console_line(text);
  } else {
    write_stream_line(stdout, text);
  }
}

void err_line(std::string_view text) {
  std::fflush(stdout);
  if (g_console != INVALID_HANDLE_VALUE) {
    write_console_line(text);
  } else {
    write_stream_line(stderr, text);
  }
}

void flush_output() { std::fflush(stdout); }

bool output_is_terminal() { return g_console != INVALID_HANDLE_VALUE || _isatty(_fileno(stdout)) != 0; }

void out_status(std::string_view text) {
  if (!output_is_terminal()) return;
  // The console may not take escape sequences: the old status is covered with blanks.
  const std::size_t columns = columns_of(text);
  std::string line = "\r" + std::string(text);
  if (columns < g_status_columns) line += std::string(g_status_columns - columns, ' ') + "\r" + std::string(text);
  if (text.empty()) line += "\r";
  g_status_columns = columns;
  if (g_console != INVALID_HANDLE_VALUE) {
    write_console_raw(line);
  } else {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
}

}  // namespace reelhaul
