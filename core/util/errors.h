#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace reelhaul {

// A failure of a whole operation (reading a project, creating a destination, writing a file).
// The message is complete and meant for the user: it names the file and the cause.
class ReelhaulError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The system's message for an errno value.
std::string error_text(int errno_value);

// The system's message for an errno value, naming the file: "{path}: {message}".
std::string system_message(std::string_view path, int errno_value);

[[noreturn]] void throw_system_error(std::string_view path, int errno_value);

}  // namespace reelhaul
