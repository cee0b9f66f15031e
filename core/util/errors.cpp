#include "core/util/errors.h"

#include <cerrno>
#include <cstring>

namespace reelhaul {
namespace {

// The causes as users read them. They stand here, below every layer that reports a failure, and
// not in core/messages.h with the other texts: each layer builds its failures with error_text.
constexpr std::string_view cause_text(ErrorCause cause) noexcept {
  switch (cause) {
    case ErrorCause::no_permission: return "アクセス権がありません";
    case ErrorCause::no_space: return "ディスクの空き容量が足りません";
    case ErrorCause::not_found: return "ファイルまたはフォルダが見つかりません";
    case ErrorCause::too_large: return "ファイルが大きすぎます";
    case ErrorCause::name_not_allowed: return "この名前は使えません";
    case ErrorCause::device_not_ready: return "デバイスの準備ができていません";
    case ErrorCause::other: break;
  }
  return {};
}

std::string with_cause(ErrorCause cause, std::string system_text) {
  if (cause == ErrorCause::other) return system_text;
  return std::string(cause_text(cause)) + " (" + system_text + ")";
}

}  // namespace

ErrorCause cause_of(int errno_value) {
  switch (errno_value) {
    case EACCES:
    case EPERM:
    case EROFS: return ErrorCause::no_permission;
    case ENOSPC:
#if defined(EDQUOT)
    case EDQUOT:
#endif
      return ErrorCause::no_space;
    case ENOENT:
    case ENOTDIR: return ErrorCause::not_found;
    case EFBIG: return ErrorCause::too_large;
    // A file call refuses a name with EINVAL on FAT and exFAT (and Windows' ERROR_INVALID_NAME
    // arrives as EINVAL), with EILSEQ where the name is no valid text for the file system.
    case EINVAL:
    case EILSEQ:
    case ENAMETOOLONG: return ErrorCause::name_not_allowed;
    case ENODEV:
    case ENXIO:
#if defined(ENOMEDIUM)
    case ENOMEDIUM:
#endif
      return ErrorCause::device_not_ready;
    default: return ErrorCause::other;
  }
}

std::string error_text(int errno_value) { return with_cause(cause_of(errno_value), std::strerror(errno_value)); }

std::string error_text(const std::error_code& error) {
  if (error.category() == std::system_category()) {
    return with_cause(cause_of(errno_of_system_error(error.value())), system_error_text(error.value()));
  }
  if (error.category() == std::generic_category()) return error_text(error.value());
  return error.message();
}

std::string system_message(std::string_view path, int errno_value) {
  return std::string(path) + ": " + error_text(errno_value);
}

std::string system_message(std::string_view path, const std::error_code& error) {
  return std::string(path) + ": " + error_text(error);
}

void throw_system_error(std::string_view path, int errno_value) {
  throw ReelhaulError(system_message(path, errno_value));
}

}  // namespace reelhaul
