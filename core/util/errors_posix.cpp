// The platform's error numbers on Linux and macOS are errno values.
#include <cstring>

#include "core/util/errors.h"

namespace reelhaul {

int errno_of_system_error(int code) { return code; }

std::string system_error_text(int code) { return std::strerror(code); }

}  // namespace reelhaul
