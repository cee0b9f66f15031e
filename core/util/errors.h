#pragma once
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace reelhaul {

// A failure of a whole operation (reading a project, creating a destination, writing a file).
// The message is complete and meant for the user: it names the file and the cause.
class ReelhaulError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The causes of a failed file operation that users meet most, which they read in Japanese.
enum class ErrorCause { other, no_permission, no_space, not_found, too_large, name_not_allowed, device_not_ready };

// The cause an errno value stands for (`other` for the rest).
ErrorCause cause_of(int errno_value);

// The errno value of the platform's own error number: on Windows a system error code
// (ERROR_ACCESS_DENIED gives EACCES, ERROR_NOT_READY ENODEV, …; EIO for the rest), elsewhere the
// value itself. Every Windows call that reports an errno value takes it from here.
int errno_of_system_error(int code);

// The platform's own text for its own error number: strerror, on Windows the system's message.
std::string system_error_text(int code);

// A failure's text as the console, the window and the report show it: for a common cause the
// cause in Japanese with the system's own text after it ("アクセス権がありません (Permission
// denied)"), else the system's text alone.
std::string error_text(int errno_value);

// The same for an error code of any category (std::filesystem's among them): a code of the
// system category is the platform's own error number, with the platform's own text.
std::string error_text(const std::error_code& error);

// "{path}: {error_text}".
std::string system_message(std::string_view path, int errno_value);
std::string system_message(std::string_view path, const std::error_code& error);

[[noreturn]] void throw_system_error(std::string_view path, int errno_value);

}  // namespace reelhaul
