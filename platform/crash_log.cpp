/*
 * Hands the platform's candidate folders, order kept, to the set-up that tries each in turn.
 */
#include "platform/crash_log.h"

namespace reelhaul {

std::filesystem::path setup_crash_log() { return setup_crash_log_in(crash_log_candidates()); }

}  // namespace reelhaul
