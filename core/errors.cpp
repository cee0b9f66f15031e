/*
 * Turns errno values into "path: reason" texts, thrown as ReelhaulError.
 */
#include "core/errors.h"

#include <cstring>

namespace reelhaul {

std::string system_message(std::string_view path, int errno_value) {
  std::string text(path);
  text += ": ";
  // A later strerror call may overwrite this text, so it is copied at once.
  text += std::strerror(errno_value);
  return text;
}

void throw_system_error(std::string_view path, int errno_value) {
  throw ReelhaulError(system_message(path, errno_value));
}

}  // namespace reelhaul
