#include <unistd.h>

#include "core/util/host_name.h"

namespace reelhaul {

std::string host_name() {
  char name[256] = {};  // host names are at most 255 bytes
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace reelhaul
