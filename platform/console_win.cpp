// Console output on Windows. Each standard stream goes where it was sent: a stream that is a
// console gets the text as UTF-16 (WriteConsoleW), which every console shows whatever its code
// page; a stream redirected to a file or a pipe gets UTF-8, a file being no console. The packaged
// windowed executable has no console of its own: for a console run it re-attaches the console it
// was started from, and a stream that was not redirected then goes to that console's device.
#include "platform/console.h"
#include "platform/program_folder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include <io.h>

#include <windows.h>

namespace reelhaul {
namespace {

// Where one standard stream goes.
struct Sink {
  enum class Kind { unknown, console, bytes, none };
  Kind kind = Kind::unknown;
  HANDLE console = INVALID_HANDLE_VALUE;  // for Kind::console
};

Sink g_out;
Sink g_err;
// The console device of an attached console, opened once for the streams that were not redirected.
HANDLE g_console_device = INVALID_HANDLE_VALUE;

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

HANDLE console_device() {
  if (g_console_device == INVALID_HANDLE_VALUE) {
    g_console_device = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  return is_console(g_console_device) ? g_console_device : INVALID_HANDLE_VALUE;
}

// A console handle takes the text wide; a file, a pipe or a device such as NUL takes bytes
// through the C runtime; a stream with no handle (a windowed program's) goes to the console
// device when the process has a console, else nowhere.
Sink sink_of(DWORD which, std::FILE* stream) {
  const HANDLE handle = GetStdHandle(which);
  if (is_console(handle)) return {Sink::Kind::console, handle};
  // The C runtime's stream must write to that same handle: UTF-8 bytes, in text mode, so with
  // Windows' line ends, as a text file on Windows has them.
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN &&
      _fileno(stream) >= 0 && _get_osfhandle(_fileno(stream)) == reinterpret_cast<intptr_t>(handle)) {
    return {Sink::Kind::bytes, INVALID_HANDLE_VALUE};
  }
  const HANDLE device = console_device();
  if (device != INVALID_HANDLE_VALUE) return {Sink::Kind::console, device};
  return {Sink::Kind::none, INVALID_HANDLE_VALUE};
}

Sink& out_sink() {
  if (g_out.kind == Sink::Kind::unknown) g_out = sink_of(STD_OUTPUT_HANDLE, stdout);
  return g_out;
}

Sink& err_sink() {
  if (g_err.kind == Sink::Kind::unknown) g_err = sink_of(STD_ERROR_HANDLE, stderr);
  return g_err;
}

// UTF-8 as UTF-16; an invalid sequence becomes U+FFFD.
std::wstring to_utf16(std::string_view utf8) {
  std::wstring wide;
  if (utf8.empty()) return wide;
  const int size = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (n <= 0) return wide;
  wide.resize(static_cast<std::size_t>(n));
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

// Writes `text` then `end` to a console, in pieces the console takes in one call.
void write_console(HANDLE console, std::string_view text, std::string_view end) {
  std::wstring wide = to_utf16(text);
  wide += to_utf16(end);
  constexpr std::size_t PIECE = 8192;
  for (std::size_t at = 0; at < wide.size();) {
    std::size_t count = std::min(PIECE, wide.size() - at);
    // A piece never ends between the two halves of a surrogate pair.
    if (count < wide.size() - at && wide[at + count - 1] >= 0xD800 && wide[at + count - 1] <= 0xDBFF) --count;
    DWORD written = 0;
    if (!WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(count), &written, nullptr) || written == 0) {
      return;
    }
    at += written;
  }
}

// The C runtime on Windows has no line buffering (_IOLBF means full buffering), so standard
// error is flushed after each line; standard output, redirected, goes in blocks and is sent on
// by flush_output.
void write_line(Sink& sink, std::FILE* stream, std::string_view text) {
  switch (sink.kind) {
    case Sink::Kind::console: write_console(sink.console, text, "\r\n"); break;
    case Sink::Kind::bytes:
      std::fwrite(text.data(), 1, text.size(), stream);
      std::fwrite("\n", 1, 1, stream);
      if (stream != stdout) std::fflush(stream);
      break;
    case Sink::Kind::unknown:
    case Sink::Kind::none: break;
  }
}

// Columns the status line took on the console, so that a shorter one can cover it.
std::size_t g_status_columns = 0;

std::size_t columns_of(std::string_view utf8) {
  std::size_t columns = 0;
  for (const wchar_t c : to_utf16(utf8)) columns += c >= 0x1100 ? 2 : 1;  // wide East Asian characters
  return columns;
}

}  // namespace

void attach_parent_console() {
  if (!IS_PACKAGED) return;
  // A console program (the console twin) has its console; so has a windowed one that Wine
  // handed the console of its parent.
  if (console_device() == INVALID_HANDLE_VALUE) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  }
  // The streams are looked at again now that there is a console: one that was not redirected
  // goes to its device.
  g_out = {};
  g_err = {};
}

void setup_console_streams() {
  std::setvbuf(stdout, nullptr, _IOFBF, std::size_t{1} << 16);
  std::setvbuf(stderr, nullptr, _IOFBF, BUFSIZ);
}

void out_line(std::string_view text) { write_line(out_sink(), stdout, text); }

void err_line(std::string_view text) {
  std::fflush(stdout);
  write_line(err_sink(), stderr, text);
}

void flush_output() { std::fflush(stdout); }

bool output_is_terminal() { return out_sink().kind == Sink::Kind::console; }

void out_status(std::string_view text) {
  if (!output_is_terminal()) return;
  // The console may not take escape sequences: the old status is covered with blanks.
  const std::size_t columns = columns_of(text);
  std::string line = "\r" + std::string(text);
  if (columns < g_status_columns) line += std::string(g_status_columns - columns, ' ') + "\r" + std::string(text);
  if (text.empty()) line += "\r";
  g_status_columns = columns;
  write_console(out_sink().console, line, {});
}

}  // namespace reelhaul
