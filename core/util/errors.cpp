#include "core/util/errors.h"

#include <cstring>

namespace reelhaul {

std::string error_text(int errno_value) { return std::strerror(errno_value); }

std::string system_message(std::string_view path, int errno_value) {
  return std::string(path) + ": " + error_text(errno_value);
}

void throw_system_error(std::string_view path, int errno_value) {
  throw ReelhaulError(system_message(path, errno_value));
}

}  // namespace reelhaul
