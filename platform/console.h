#pragma once
#include <string_view>

namespace reelhaul {

// In a packaged windowed executable without a console: re-attaches the console it was started
// from, whose device then takes the standard streams that were not redirected. Does nothing
// elsewhere. On Windows a stream that is a console shows the text whatever the console's code
// page; one redirected to a file or a pipe gets UTF-8, as on Linux and macOS.
void attach_parent_console();

// Standard output shows each line as it happens on a terminal; into a file or a pipe it is
// written in blocks, and flush_output sends it on at the points a reader waits for. Standard
// error shows each line as it happens.
void setup_console_streams();

// Writes one line (a line feed is added) to standard output / standard error. A line on standard
// error first sends on what standard output holds, so that a log of both keeps their order.
void out_line(std::string_view text);
void err_line(std::string_view text);

// True when standard output is a terminal, where a status line can be rewritten in place.
bool output_is_terminal();

// On a terminal: shows `text` as the status line below the last line written, in place of the
// previous status (empty: removes it). A later out_line must be preceded by out_status("").
// Writes nothing when standard output is no terminal.
void out_status(std::string_view text);

// Sends what standard output holds to its reader now: before a long wait, at the end of a
// listing, after each progress line.
void flush_output();

}  // namespace reelhaul
