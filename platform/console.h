#pragma once
#include <string_view>

namespace reelhaul {

// Re-attaches the console that started a packaged windowed executable and makes its console
// device, in the console's code page, the standard output and error. Does nothing elsewhere.
void attach_parent_console();

// Makes the standard streams line-buffered UTF-8 so each line shows as it happens, even when piped.
void setup_console_streams();

// Writes one line (a line feed is added) to standard output / standard error.
void out_line(std::string_view text);
void err_line(std::string_view text);

}  // namespace reelhaul
