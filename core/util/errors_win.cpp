// Windows' system error codes: the errno value each stands for, and the system's own message.
#include <windows.h>

#include <cerrno>
#include <string>

#include "core/util/errors.h"

namespace reelhaul {

// The value chosen here also picks the Japanese cause, since error_text passes it on to cause_of.
// A sharing violation gives EACCES and so reads as missing permission, while EEXIST, EXDEV,
// EMFILE, ENOMEM and EIO have no cause there and leave the system's text alone.
int errno_of_system_error(int code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NO_MEDIA_IN_DRIVE: return ENODEV;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CANNOT_MAKE: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EIO;
  }
}

// The text comes back as UTF-8 without its closing punctuation, so that error_text can put it in
// parentheses: "Access is denied.\r\n" becomes "Access is denied".
std::string system_error_text(int code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the buffer argument is really the address of a pointer, hence the cast.
  // IGNORE_INSERTS leaves placeholders such as %1 as they are, because no arguments are passed to
  // fill them.
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring wide = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
  // The system allocated this buffer, so it is released with LocalFree once the text has been
  // copied.
  if (buffer != nullptr) LocalFree(buffer);
  // The system's messages end with a line break, and most with a full stop.
  while (!wide.empty() &&
         (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ' || wide.back() == L'.')) {
    wide.pop_back();
  }
  // Reached for a code without a message, or one whose message was trimmed away.
  if (wide.empty()) return "Windows error " + std::to_string(code);
  const int size = static_cast<int>(wide.size());
  // The first call only measures. As the length is given explicitly, the count includes no
  // terminating null.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), bytes, nullptr, nullptr);
  return text;
}

}  // namespace reelhaul
