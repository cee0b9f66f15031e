// Console output on Windows. Each standard stream goes where it was sent: a stream that is a
// console gets the text as UTF-16 (WriteConsoleW), which every console shows whatever its code
// page; a stream redirected to a file or a pipe gets UTF-8 with CR LF, a file being no console.
// The packaged windowed executable has no console of its own: for a console run it re-attaches the console it
// was started from, and a stream that was not redirected then goes to that console's device.
#include "platform/console.h"
#include "platform/program_folder.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <windows.h>

namespace reelhaul {
namespace {

// Where one standard stream goes.
struct Sink {
  enum class Kind { unknown, console, bytes, none };
  Kind kind = Kind::unknown;
  HANDLE handle = INVALID_HANDLE_VALUE;
};

Sink g_out;
Sink g_err;
// The console device of an attached console, opened once for the streams that were not redirected.
HANDLE g_console_device = INVALID_HANDLE_VALUE;
// Standard output's bytes not written yet: into a file or a pipe it goes in blocks.
std::string g_out_block;
constexpr std::size_t OUT_BLOCK_SIZE = std::size_t{1} << 16;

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

// A console handle takes the text wide; a file, a pipe or a device such as NUL takes UTF-8
// bytes; a stream with no handle (a windowed program's) goes to the console device when the
// process has a console, else nowhere.
Sink sink_of(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  if (is_console(handle)) return {Sink::Kind::console, handle};
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN) {
    return {Sink::Kind::bytes, handle};
  }
  const HANDLE device = console_device();
  if (device != INVALID_HANDLE_VALUE) return {Sink::Kind::console, device};
  return {Sink::Kind::none, INVALID_HANDLE_VALUE};
}

Sink& out_sink() {
  if (g_out.kind == Sink::Kind::unknown) g_out = sink_of(STD_OUTPUT_HANDLE);
  return g_out;
}

Sink& err_sink() {
  if (g_err.kind == Sink::Kind::unknown) g_err = sink_of(STD_ERROR_HANDLE);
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

void write_bytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

void flush_out_block() {
  if (g_out_block.empty()) return;
  write_bytes(g_out.handle, g_out_block);
  g_out_block.clear();
}

// A line as bytes: UTF-8 with Windows' line ends, as a text file on Windows has them.
void append_text_line(std::string& bytes, std::string_view text) {
  for (const char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  bytes += "\r\n";
}

// Standard error is written line by line; standard output, redirected, goes in blocks and is
// sent on by flush_output.
void write_line(Sink& sink, std::string_view text) {
  switch (sink.kind) {
    case Sink::Kind::console: write_console(sink.handle, text, "\r\n"); break;
    case Sink::Kind::bytes:
      if (&sink == &g_out) {
        append_text_line(g_out_block, text);
        if (g_out_block.size() >= OUT_BLOCK_SIZE) flush_out_block();
      } else {
        std::string line;
        append_text_line(line, text);
        write_bytes(sink.handle, line);
      }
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
  flush_out_block();
  g_out = {};
  g_err = {};
}

void setup_console_streams() {
  // What standard output still holds is sent when the program ends.
  std::atexit(flush_out_block);
}

void out_line(std::string_view text) { write_line(out_sink(), text); }

void err_line(std::string_view text) {
  flush_out_block();
  write_line(err_sink(), text);
}

void flush_output() { flush_out_block(); }

bool output_is_terminal() { return out_sink().kind == Sink::Kind::console; }

void out_status(std::string_view text) {
  if (!output_is_terminal()) return;
  // The console may not take escape sequences: the old status is covered with blanks.
  const std::size_t columns = columns_of(text);
  std::string line = "\r" + std::string(text);
  if (columns < g_status_columns) line += std::string(g_status_columns - columns, ' ') + "\r" + std::string(text);
  if (text.empty()) line += "\r";
  g_status_columns = columns;
  write_console(out_sink().handle, line, {});
}

}  // namespace reelhaul
