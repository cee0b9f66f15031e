// Console output on Linux and macOS: the standard streams carry UTF-8 as it is.
#include "platform/console.h"

#include <cstdio>

#include <unistd.h>

namespace reelhaul {
namespace {

// The line feed goes through fwrite as well: a line-buffered stream flushes when fwrite hands it
// a line feed, whereas putc only flushes a stream that was line-buffered before its first use.
void write_line(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fwrite("\n", 1, 1, stream);
}

}  // namespace

// A program started from a terminal already writes to it.
void attach_parent_console() {}

void setup_console_streams() {
  // A listing of many thousand lines costs one write per line when each is flushed; into a file
  // or a pipe the lines go in blocks instead, sent on where the run waits (flush_output).
  // Standard error is line-buffered, so that a line leaves in one piece rather than byte by byte.
  // (The C library picks a buffer of its own size when given none, so one is given.)
  static char block[std::size_t{1} << 16];
  if (isatty(STDOUT_FILENO)) {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  } else {
    std::setvbuf(stdout, block, _IOFBF, sizeof block);
  }
  std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
}

void out_line(std::string_view text) { write_line(stdout, text); }

void err_line(std::string_view text) {
  std::fflush(stdout);
  write_line(stderr, text);
}

void flush_output() { std::fflush(stdout); }

bool output_is_terminal() {
  static const bool terminal = isatty(STDOUT_FILENO) != 0;
  return terminal;
}

void out_status(std::string_view text) {
  if (!output_is_terminal()) return;
  // Back to the start of the line, erase it, then the new text without a line feed.
  std::fputs("\r\x1b[K", stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace reelhaul
