#pragma once
#include <string_view>

namespace reelhaul {

// Re-attaches the console that started a packaged windowed executable and makes its console
// device, in the console's code page, the standard output and error. Does nothing elsewhere.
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
