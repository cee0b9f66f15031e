// Console output on Linux and macOS: the standard streams carry UTF-8 as it is.
#include "platform/console.h"

#include <cstdio>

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
  // Line-buffered even into a pipe, so that each line reaches the reader as it is written;
  // standard error too, so that a line leaves in one piece rather than byte by byte.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
}

void out_line(std::string_view text) { write_line(stdout, text); }

void err_line(std::string_view text) { write_line(stderr, text); }

}  // namespace reelhaul
